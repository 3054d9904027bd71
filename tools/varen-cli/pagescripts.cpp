/*
 * Runs the pages' JavaScript in one QJSEngine and passes values in and out as JSON text. The
 * constructor evaluates the runtime first, which defines window and the __varen helpers, then the
 * scripts in the order given; they share one global object, so a script can use what earlier ones
 * defined. Store changes, function calls and expressions go through Engine::callText, and an Error
 * object from the engine becomes PageScripts::Error.
 */
#include "pagescripts.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>

namespace varencli {

namespace {

// What the page runtime offers a script that the engine lacks: the session
// storage (in memory), timers that never fire (nothing here waits on one)
// and a console that says nothing.
const char* const Runtime = R"JS(
var window = this;
(function (g) {
    var items = {};
    g.sessionStorage = {
        getItem: function (k) { return Object.prototype.hasOwnProperty.call(items, k) ? items[k] : null; },
        setItem: function (k, v) { items[k] = String(v); },
        removeItem: function (k) { delete items[k]; },
        clear: function () { items = {}; }
    };
    g.setTimeout = function () { return 0; };
    g.clearTimeout = function () {};
    g.setInterval = function () { return 0; };
    g.clearInterval = function () {};
    g.console = { log: function () {}, warn: function () {}, error: function () {}, debug: function () {} };
    g.__varenCall = function (name, argsText) {
        var f = g[name];
        if (typeof f !== "function") throw new Error(name + " is not a function of the pages' scripts");
        var result = f.apply(null, JSON.parse(argsText));
        return result === undefined ? "null" : JSON.stringify(result);
    };
    g.__varenEvaluate = function (text) {
        var result = (0, eval)(text);
        return result === undefined ? "null" : JSON.stringify(result);
    };
    g.__varenSetStore = function (text) {
        var store = JSON.parse(text);
        g.i2c = store === null && typeof g.createEmptyI2cStore === "function" ? g.createEmptyI2cStore() : store;
    };
})(this);
)JS";

std::string errorText(const QJSValue& error)
{
    std::string text = error.toString().toStdString();
    const QJSValue file = error.property("fileName"), line = error.property("lineNumber");
    if (!file.isUndefined() && !line.isUndefined())
        text += " (" + file.toString().toStdString() + ":" + line.toString().toStdString() + ")";
    return text;
}

// The engine wants an application object; a program without one (this
// one, its tests) gets one for its lifetime.
bool ensureApplication()
{
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so they are static like the
        // application itself.
        static int argc = 1;
        static char name[] = "varen-cli";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    return true;
}

} // namespace

struct PageScripts::Engine {
    // Declared before js because members are constructed in this order: the application object
    // must exist when the engine is built.
    bool application = ensureApplication();
    QJSEngine js;

    QJSValue check(QJSValue value) const
    {
        if (value.isError())
            throw Error(errorText(value));
        return value;
    }

    // The helpers return JSON text, which is parsed here: an array of 1 and 2 arrives as "[1,2]".
    // A helper that returns undefined, as __varenSetStore does, gives null. NaN and infinities
    // also become null, through JSON.stringify.
    nlohmann::json callText(const char* helper, const QJSValueList& args) const
    {
        QJSValue function = js.globalObject().property(helper);
        const QJSValue result = check(function.call(args));
        if (result.isUndefined())
            return nullptr;
        return nlohmann::json::parse(result.toString().toStdString());
    }
};

PageScripts::PageScripts(const std::vector<std::string>& scripts) : engine_(std::make_unique<Engine>())
{
    engine_->check(engine_->js.evaluate(QString::fromUtf8(Runtime), QStringLiteral("runtime")));
    for (const auto& script : scripts)
        load(script);
}

// Defined here, where Engine is complete, because unique_ptr needs the full type to delete it.
PageScripts::~PageScripts() = default;

std::string PageScripts::source(const std::string& script)
{
    QFile file(QStringLiteral(":/html/") + QString::fromStdString(script));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An empty file and a missing one look the same to the caller; load() reports both as an
    // error.
    return file.readAll().toStdString();
}

void PageScripts::load(const std::string& script)
{
    const std::string text = source(script);
    if (text.empty())
        throw Error("no page script " + script + " in this program");
    // The script's name goes along as the file name, so that errorText can add file and line to
    // the message.
    engine_->check(engine_->js.evaluate(QString::fromStdString(text), QString::fromStdString(script)));
}

// Null becomes the result of createEmptyI2cStore when a loaded script defines that function;
// otherwise window.i2c is null itself.
void PageScripts::setStore(const nlohmann::json& store)
{
    engine_->callText("__varenSetStore", {QString::fromStdString(store.dump())});
}

nlohmann::json PageScripts::store() const
{
    return evaluate("window.i2c");
}

// args must be an array, since its elements become the parameters: [a, b] calls function(a, b).
nlohmann::json PageScripts::call(const std::string& function, const nlohmann::json& args) const
{
    return engine_->callText("__varenCall", {QString::fromStdString(function), QString::fromStdString(args.dump())});
}

// The text runs through an indirect eval, so in global scope: it may assign globals that later
// calls see, although this method is const.
nlohmann::json PageScripts::evaluate(const std::string& expression) const
{
    return engine_->callText("__varenEvaluate", {QString::fromStdString(expression)});
}

} // namespace varencli
