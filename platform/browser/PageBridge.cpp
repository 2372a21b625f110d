/*
 * Gives C++ a synchronous view of the page's objects on top of the engine's asynchronous script
 * calls. Each operation becomes a JSON request to the frame script, Evaluate waits for the answer
 * in a nested event loop, and Decode turns it into a DomValue. Messages from the page travel the
 * other way through a queue that stands still while such a call waits. The counter waiting_ links
 * the two directions: Evaluate raises it, Deliver respects it, and the last waiting call restarts
 * delivery.
 */
#include "platform/browser/PageBridge.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>

namespace kavo::browser {

namespace {

QJsonValue EncodeArgument(const QVariant& v) {
    // An object goes as its handle alone, so handle 7 becomes {"h":7}; the token is sent once,
    // with the request's target object.
    if (v.metaType() == QMetaType::fromType<DomRef>()) {
        const DomRef ref = v.value<DomRef>();
        return QJsonObject{{QStringLiteral("h"), ref.handle}};
    }
    if (!v.isValid() || v.isNull()) {
        return QJsonValue::Null;
    }
    return QJsonValue::fromVariant(v);
}

// Makes a quoted JavaScript string by letting the JSON writer escape it: a"b is written as
// ["a\"b"], and cutting the first and last character removes the brackets but keeps the quotes.
QString JsString(const QString& s) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

}  // namespace

// The page is also the QObject parent, so it deletes the bridge with itself. The zero interval
// makes Deliver run on the next pass of the event loop.
PageBridge::PageBridge(QWebEnginePage* page, int timeoutMs)
    : QObject(page), page_(page), timeoutMs_(timeoutMs), deliver_(new QTimer(this)) {
    deliver_->setSingleShot(true);
    deliver_->setInterval(0);
    connect(deliver_, &QTimer::timeout, this, &PageBridge::Deliver);
}

void PageBridge::post(const QString& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject()) {
        return;
    }
    if (doc.object().value(QStringLiteral("t")).toString() == QLatin1String("post")) {
        // Kept at once: the navigation it belongs to comes right behind it.
        Q_EMIT formPosted(doc.object());
        return;
    }
    // Handled from the event loop, not inside the engine's delivery of the message: handlers
    // (event sinks) call back into the page and wait for the answer in a nested loop, and the
    // engine does not answer while the task that delivered the message runs (measured: such a
    // call waits until it times out). Messages keep their order.
    pending_.push_back(doc.object());
    // Starting a timer that is already active just restarts it, so several messages in a row lead
    // to one Deliver that drains them all.
    deliver_->start();
}

void PageBridge::Deliver() {
    // Not while a call into the page waits: a handler that called the page finishes before the
    // next message is handled, as in the old browser, where events came one at a time.
    if (waiting_ > 0 || delivering_) {
        return;
    }
    delivering_ = true;
    // waiting_ is tested again before each message, since a handler runs arbitrary code between
    // two passes.
    while (!pending_.empty() && waiting_ == 0) {
        const QJsonObject next = pending_.front();
        // Removed before the signal, because a handler may run a nested loop in which post appends
        // to this queue.
        pending_.pop_front();
        Q_EMIT message(next);
    }
    delivering_ = false;
}

// Blocks the caller, but not the event loop, until the script answers or timeoutMs_ passes; a
// timeout gives an invalid QVariant. Other events are handled meanwhile, so callers must expect
// state to change across this call.
QVariant PageBridge::Evaluate(const QString& script, bool pageWorld) {
    if (page_ == nullptr) {
        return {};
    }
    struct State {
        bool done = false;
        QVariant result;
        QEventLoop* loop = nullptr;
    };
    // Shared with the callback, which may come after the timeout, when this stack frame is gone.
    // The late answer then writes only to the state it keeps alive.
    auto state = std::make_shared<State>();
    page_->runJavaScript(
        script, pageWorld ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld,
        [state](const QVariant& result) {
            state->done = true;
            state->result = result;
            if (state->loop != nullptr) {
                state->loop->quit();
            }
        });
    // If the callback has already run, there is no loop for it to quit, and entering one would
    // wait out the full deadline.
    if (!state->done) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(timeoutMs_);
        state->loop = &loop;
        // A count rather than a flag: an event handled in this nested loop may call Evaluate
        // again, and delivery has to wait for the outer call too.
        ++waiting_;
        loop.exec();
        --waiting_;
        // The loop object ends with this block, so a late callback must find null here instead of
        // a dangling pointer.
        state->loop = nullptr;
        if (waiting_ == 0 && !pending_.empty()) {
            deliver_->start();
        }
    }
    return state->done ? state->result : QVariant();
}

// Compact JSON is also a valid JavaScript expression, so the request is placed straight into the
// call as its argument. A page without the frame script answers with an "e" object, which Decode
// reports like any other error.
DomValue PageBridge::Request(const QJsonObject& request) {
    const QString json = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    const QVariant reply = Evaluate(
        QStringLiteral(
            "window.__kavo && window.__kavo.rpc ? window.__kavo.rpc(%1) : {e: 'no bridge'}")
            .arg(json));
    return Decode(reply);
}

DomValue PageBridge::Decode(const QVariant& reply) {
    DomValue out;
    // Kept apart from a null answer: the page says null with an "n" key, while an invalid reply
    // means that no result came.
    if (!reply.isValid()) {
        out.error = QStringLiteral("the page did not answer");
        return out;
    }
    const QVariantMap map = reply.toMap();
    // The keys are tested in order, so an error wins over anything else in the reply. For example,
    // {h: 7, k: ..., tag: ...} gives an Object reference with handle 7, and {v: 5} gives a Value.
    if (map.contains(QStringLiteral("e"))) {
        out.error = map.value(QStringLiteral("e")).toString();
    } else if (map.contains(QStringLiteral("n"))) {
        out.type = DomValue::Type::Null;
    } else if (map.contains(QStringLiteral("h"))) {
        out.type = DomValue::Type::Object;
        out.ref.token = map.value(QStringLiteral("token")).toString();
        out.ref.handle = map.value(QStringLiteral("h")).toInt();
        out.ref.kind = map.value(QStringLiteral("k")).toString();
        out.ref.tag = map.value(QStringLiteral("tag")).toString();
    } else if (map.contains(QStringLiteral("v"))) {
        out.type = DomValue::Type::Value;
        out.value = map.value(QStringLiteral("v"));
    } else {
        out.error = QStringLiteral("malformed answer");
    }
    return out;
}

DomValue PageBridge::Root(const QStringList& framePath) {
    return Request({{QStringLiteral("op"), QStringLiteral("root")},
                    {QStringLiteral("path"), QJsonArray::fromStringList(framePath)}});
}

DomValue PageBridge::Get(const DomRef& object, const QString& name) {
    return Request({{QStringLiteral("op"), QStringLiteral("get")},
                    {QStringLiteral("token"), object.token},
                    {QStringLiteral("h"), object.handle},
                    {QStringLiteral("name"), name}});
}

// Usually one request, but a reply with "mark" asks for a second step: the frame script has tagged
// an element, and a script in the page's own world finds it by that tag and sets the named
// property to null.
DomValue PageBridge::Set(const DomRef& object, const QString& name, const QVariant& value) {
    const QJsonObject request{{QStringLiteral("op"), QStringLiteral("set")},
                              {QStringLiteral("token"), object.token},
                              {QStringLiteral("h"), object.handle},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("args"), QJsonArray{EncodeArgument(value)}}};
    const QString json = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // Sent without Request, because Decode would call a reply that holds only "mark" malformed.
    const QVariantMap reply =
        Evaluate(
            QStringLiteral(
                "window.__kavo && window.__kavo.rpc ? window.__kavo.rpc(%1) : {e: 'no bridge'}")
                .arg(json))
            .toMap();
    if (!reply.contains(QStringLiteral("mark"))) {
        return Decode(reply);
    }
    // An event handler: page scripts own it, so it is cleared from the page's world, where the
    // frame script marked the target.
    const QVariantMap mark = reply.value(QStringLiteral("mark")).toMap();
    // Searches this document and then its frames, depth first; the catch skips frames whose
    // document cannot be read. The hit is returned with its own document, so that target "window"
    // with name "onunload" clears the handler of the frame holding the mark, not of the top
    // window. The mark is removed before the handler is cleared.
    const QString script =
        QStringLiteral(
            "(function(m,t,n){function f(d){var e=d.querySelector('[data-kavo-mark=\"'+m+'\"]');"
            "if(e)return [d,e];var fs=d.querySelectorAll('iframe,frame');for(var "
            "i=0;i<fs.length;i++)"
            "{try{var r=f(fs[i].contentDocument);if(r)return r;}catch(x){}}return null;}"
            "var r=f(document);if(!r)return false;r[1].removeAttribute('data-kavo-mark');"
            "var o=t==='window'?r[0].defaultView:t==='document'?r[0]:r[1];o[n]=null;return "
            "true;})(%1,%2,%3)")
            .arg(JsString(mark.value(QStringLiteral("mark")).toString()),
                 JsString(mark.value(QStringLiteral("target")).toString()),
                 JsString(mark.value(QStringLiteral("name")).toString()));
    const QVariant done = Evaluate(script, true);
    DomValue out;
    if (done.toBool() || !done.isValid()) {
        // Without page scripts there is no handler to clear.
        out.type = DomValue::Type::Null;
    } else {
        out.error = QStringLiteral("handler target not found");
    }
    return out;
}

DomValue PageBridge::Kind(const DomRef& object, const QString& name) {
    return Request({{QStringLiteral("op"), QStringLiteral("kind")},
                    {QStringLiteral("token"), object.token},
                    {QStringLiteral("h"), object.handle},
                    {QStringLiteral("name"), name}});
}

// Arguments keep their order and may mix plain values with page objects, each encoded by
// EncodeArgument.
DomValue PageBridge::Call(const DomRef& object, const QString& name, const QVariantList& args) {
    QJsonArray encoded;
    for (const QVariant& a : args) {
        encoded.append(EncodeArgument(a));
    }
    return Request({{QStringLiteral("op"), QStringLiteral("call")},
                    {QStringLiteral("token"), object.token},
                    {QStringLiteral("h"), object.handle},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("args"), encoded}});
}

}  // namespace kavo::browser
