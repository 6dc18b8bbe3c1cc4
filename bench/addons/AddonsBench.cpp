// SPDX-License-Identifier: AGPL-3.0-or-later
// 10,000 end-of-layout callbacks to each of three add-ons, beside the same script functions
// called directly with QJSValue::callWithInstance in the same run.
//   Layout_addons: JSExtension::controllerWillLayoutSubviews on three instances (each call
//     binds the add-on's scope and `self`, runs under the watchdog and passes the controller's
//     description).
//   Layout_raw: the three member functions called on their instances with an argument object
//     made the same way.
// Target: addons/raw at most 1.5.
#include "../support/BenchApplication.h"

#include <addons/JSExtension.h>
#include <addons/ScriptBridge.h>

#include <QJSEngine>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kCalls = 10000;

// The add-ons' folder lives in a function-level static, not in the fixture (which is never
// freed, as the script engine outlives the run), so it is removed when the program ends.
QTemporaryDir &benchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

struct Fixture
{
    QList<addons::JSExtension *> instances;
    QObject controller;
};

Fixture &fixture()
{
    static Fixture *f = [] {
        benchApplication("bench_addons", false);
        auto *made = new Fixture;
        made->controller.setObjectName(QStringLiteral("board"));
        for (int i = 0; i < 3; ++i) {
            const QString path = benchFolder().filePath(QStringLiteral("addon%1").arg(i));
            const addons::AddonScope scope{path, QStringLiteral("addon%1").arg(i), {}, {}};
            addons::VessaScriptingSupport::evaluate(
                scope,
                QStringLiteral("var laidOut%1 = 0; var cls%1 = Vessa.defineClass('Bench%1 : JSExtension', "
                               "{ controllerWillLayoutSubviews: function (c) { laidOut%1 += 1; } });")
                    .arg(i),
                path + QStringLiteral("/main.js"));
            QJSValue cls;
            addons::VessaScriptingSupport::withScope(scope, [&] {
                cls = addons::VessaScriptingSupport::instance()->instantiate(
                    addons::VessaScriptingSupport::globalContext()->globalObject().property(
                        QStringLiteral("cls%1").arg(i)));
            });
            auto *e = qobject_cast<addons::JSExtension *>(addons::VessaScriptingSupport::nativeOf(cls));
            e->setPath(path);
            made->instances << e;
        }
        return made;
    }();
    return *f;
}

void Layout_addons(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        for (int n = 0; n < kCalls; ++n)
            for (addons::JSExtension *e : f.instances)
                e->controllerWillLayoutSubviews(&f.controller);
    }
    state.counters["calls"] = double(kCalls) * 3;
}
BENCHMARK(Layout_addons)->Unit(benchmark::kMillisecond);

void Layout_raw(benchmark::State &state)
{
    Fixture &f = fixture();
    QJSEngine *engine = addons::VessaScriptingSupport::globalContext();
    QList<QJSValue> members, objects;
    for (addons::JSExtension *e : f.instances) {
        objects << e->scriptInstance();
        members << e->scriptInstance().property(QStringLiteral("controllerWillLayoutSubviews"));
    }
    for (auto _ : state) {
        for (int n = 0; n < kCalls; ++n) {
            for (int i = 0; i < 3; ++i) {
                QJSValue info = engine->newObject();
                info.setProperty(QStringLiteral("className"),
                                 QString::fromLatin1(f.controller.metaObject()->className()));
                members[i].callWithInstance(objects[i], {info});
            }
        }
    }
    state.counters["calls"] = double(kCalls) * 3;
}
BENCHMARK(Layout_raw)->Unit(benchmark::kMillisecond);

} // namespace
