/*
 * Connects a view to the WebEngine it owns: load and stop go down to the engine, and the engine's
 * callbacks come back as property changes and delegate calls. Each callback updates the view first
 * and calls the delegate last, because the delegate may close the view. Without an engine, load
 * and stop do nothing after the thread check.
 */
#include "ui/controls/WebView.h"

namespace vq::ui {

WebView::WebView(std::string name, Rect frame, std::unique_ptr<WebEngine> engine)
    : View(std::move(name), frame), engine_(std::move(engine)) {
    if (engine_) engine_->setClient(this);
}

WebView::~WebView() {
    if (engine_) {
        // Stops while the view is still the client, then cuts the link so the engine is not left
        // pointing at a destroyed view.
        engine_->stop();
        engine_->setClient(nullptr);
    }
}

void WebView::load(const std::string& url) {
    checkUiThread("WebView::load");
    if (!engine_) return;
    engine_->load(url);
    changed(Property::Value);
}

void WebView::stop() {
    checkUiThread("WebView::stop");
    if (!engine_) return;
    engine_->stop();
    changed(Property::Value);
}

void WebView::describe(State& s) const {
    s.emplace_back("address", address_);
    if (!title_.empty()) s.emplace_back("title", title_);
    s.emplace_back("loading", isLoading() ? "true" : "false");
}

void WebView::setAddress(const std::string& a) {
    // An unchanged address raises no Text change, so repeated reports of one address stay quiet.
    if (a == address_) return;
    address_ = a;
    changed(Property::Text);
}

void WebView::engineWillSendRequest(const std::string& url, const std::string& redirectFrom) {
    setAddress(url);
    if (delegate_) delegate_->willSendRequest(*this, url, redirectFrom);
}

void WebView::engineWillPerformClientRedirect(const std::string& url, double delaySec) {
    if (delegate_) delegate_->willPerformClientRedirect(*this, url, delaySec);
}

void WebView::engineDidFinish(const std::string& address, const std::string& title, long status) {
    setAddress(address);
    if (title != title_) {
        title_ = title;
        changed(Property::Title);
    }
    changed(Property::Value);
    setNeedsDisplay();
    if (delegate_) delegate_->didFinishLoad(*this, status);
}

void WebView::engineDidFail(const std::string& address, const std::string& error) {
    setAddress(address);
    changed(Property::Value);
    if (delegate_) delegate_->didFailLoad(*this, error);
}

} // namespace vq::ui
