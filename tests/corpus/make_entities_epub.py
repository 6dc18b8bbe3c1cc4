#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes epub/entities.epub: a two-page book whose package document, table of contents and
pages spell markup characters and accented letters as entity and character references
(&lt; &gt; &amp; &quot;, decimal and hexadecimal), so a reader that escapes them once too
often, or decodes them in the wrong character set, shows it.

Its package document and table of contents carry no XML declaration: nothing but the format
says they are UTF-8.

It also writes epub/named-references.epub, as an HTML tool writes a book: its title and
contents use HTML's named references (&nbsp; &eacute; &mdash; ...), which XML does not define,
and bare ampersands ("R & D"), and the author in its contents is a CDATA section that holds "&nbsp;" as text;
a contents label "name: &name;" for each named reference, in the
order of the table that reads it.

Run it from the corpus folder: python3 make_entities_epub.py"""

import zipfile

CONTAINER = """<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>
"""

PACKAGE = """<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:title>Caf&#233; &amp; Cr&#xE8;me &#8212; &quot;Notes&quot;</dc:title>
<dc:creator>Quill Writers &lt;quill@example.org&gt;</dc:creator>
<dc:identifier id="id">entities-1</dc:identifier>
<dc:language>en</dc:language>
</metadata>
<manifest>
<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
<item id="title" href="title.xhtml" media-type="application/xhtml+xml"/>
<item id="text" href="text.xhtml" media-type="application/xhtml+xml"/>
</manifest>
<spine toc="ncx"><itemref idref="title"/><itemref idref="text"/></spine>
</package>
"""

NCX = """<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
<head><meta name="dtb:uid" content="entities-1"/></head>
<docTitle><text>Caf&#233; &amp; Cr&#xE8;me</text></docTitle>
<docAuthor><text>Quill Writers &lt;quill@example.org&gt;</text></docAuthor>
<navMap>
<navPoint id="n1" playOrder="1"><navLabel><text>Title &amp; Author</text></navLabel><content src="title.xhtml"/></navPoint>
<navPoint id="n2" playOrder="2"><navLabel><text>&lt;Tags&gt; &#8211; na&#xEF;ve</text></navLabel><content src="text.xhtml"/></navPoint>
</navMap>
</ncx>
"""

TITLE = """<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Title</title></head><body>
<h1>Caf&#233; &amp; Cr&#xE8;me</h1>
<p>Quill Writers &lt;quill@example.org&gt;</p>
</body></html>
"""

TEXT = """<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Tags</title></head><body>
<h1>&lt;Tags&gt; &#8211; na&#xEF;ve</h1>
<p>Write &lt;b&gt; for bold &amp; &lt;i&gt; for italic; &#169; 2026 &#x2014; &quot;quoted&quot;.</p>
</body></html>
"""

# A fixed date: the same script writes the same bytes.
STAMP = (2026, 12, 31, 0, 0, 0)

NAMED = ["nbsp", "eacute", "Eacute", "mdash", "ndash", "hellip", "rsquo", "ldquo", "copy",
         "trade", "euro", "szlig", "alpha", "rarr"]

NAMED_PACKAGE = PACKAGE.replace(
    "<dc:title>Caf&#233; &amp; Cr&#xE8;me &#8212; &quot;Notes&quot;</dc:title>",
    "<dc:title>Caf&eacute;&nbsp;&mdash; R & D &amp; &unknown; &#233;</dc:title>").replace("entities-1", "named-1")

NAMED_NCX = """<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
<head><meta name="dtb:uid" content="named-1"/></head>
<docTitle><text>Caf&eacute;&nbsp;&mdash;</text></docTitle>
<docAuthor><text><![CDATA[Quill &nbsp; Writers]]></text></docAuthor>
<navMap>
""" + "".join(
    '<navPoint id="n%d" playOrder="%d"><navLabel><text>%s: &%s;</text></navLabel>'
    '<content src="text.xhtml"/></navPoint>\n' % (i, i, name, name) for i, name in enumerate(NAMED, 1)
) + """</navMap>
</ncx>
"""


def write(path, documents):
    with zipfile.ZipFile(path, "w") as z:
        # The mimetype entry first and stored, as the format asks.
        z.writestr(zipfile.ZipInfo("mimetype", STAMP), "application/epub+zip", zipfile.ZIP_STORED)
        for name, text in documents:
            z.writestr(zipfile.ZipInfo(name, STAMP), text.encode("utf-8"), zipfile.ZIP_DEFLATED)


write("epub/entities.epub", (("META-INF/container.xml", CONTAINER), ("OEBPS/content.opf", PACKAGE),
                             ("OEBPS/toc.ncx", NCX), ("OEBPS/title.xhtml", TITLE),
                             ("OEBPS/text.xhtml", TEXT)))
write("epub/named-references.epub", (("META-INF/container.xml", CONTAINER),
                                     ("OEBPS/content.opf", NAMED_PACKAGE), ("OEBPS/toc.ncx", NAMED_NCX),
                                     ("OEBPS/title.xhtml", TITLE), ("OEBPS/text.xhtml", TEXT)))
