// A command on the study board that emphasises the middle word of the excerpt in focus, by
// writing the excerpt's text back with that word between "**" pairs. The other words and the
// white space between them stay as they are.
Vessa.newAddon = function (path) {
  return Vessa.defineClass("ExcerptEmphasis : JSExtension", {
    queryAddonCommandStatus: function () {
      return {image: "", object: self, selector: "emphasise:", checked: false, disabled: false};
    },
    emphasise: function () {
      var app = Application.sharedInstance();
      var study = app.studyController(self.window);
      var reader = study ? study.readerController : null;
      var doc = reader ? reader.currentDocumentController : null;
      var note = doc ? (doc.focusNote || doc.lastFocusNote) : null;
      var text = note ? note.excerptText : null;
      if (!text) {
        app.showHUD("Excerpt Emphasis: no excerpt in focus", self.window, 4);
        return;
      }
      text = text.split("**").join("");
      var words = [];
      var found;
      var pattern = /\S+/g;
      while ((found = pattern.exec(text)) !== null)
        words.push({at: found.index, word: found[0]});
      var middle = words[Math.floor(words.length / 2)];
      note.excerptText = text.slice(0, middle.at) + "**" + middle.word + "**"
                         + text.slice(middle.at + middle.word.length);
      app.refreshAfterDBChanged(note.notebookId);
      app.showHUD("Excerpt Emphasis: " + middle.word, self.window, 4);
    }
  }, {});
};
