#pragma once
// The web view: a control over an engine interface. The engine loads, stops and reports; the view
// keeps the address, title and loading state the journal shows and passes the engine's reports to
// its delegate. Every request the engine is about to send (the first and each redirect hop) passes
// willSendRequest first; a client redirect (a refresh the page asks for) is announced before it is
// followed; after stop() nothing more is reported.
#include <memory>
#include <string>

#include "ui/View.h"

namespace vq::ui {

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // url is the full address, fragment included; redirectFrom is the address whose answer sent
    // it here (empty for a load's first request). The request goes on unchanged unless the
    // delegate stops the view.
    virtual void willSendRequest(WebView&, const std::string& /*url*/, const std::string& /*redirectFrom*/) {}
    virtual void willPerformClientRedirect(WebView&, const std::string& /*url*/, double /*delaySec*/) {}
    // The page arrived, whatever its status (a 500 page finishes too).
    virtual void didFinishLoad(WebView&, long /*status*/) {}
    virtual void didFailLoad(WebView&, const std::string& /*error*/) {}
};

// What the engine tells its view; the view is the engine's only client.
class WebEngineClient {
public:
    virtual ~WebEngineClient() = default;
    virtual void engineWillSendRequest(const std::string& url, const std::string& redirectFrom) = 0;
    virtual void engineWillPerformClientRedirect(const std::string& url, double delaySec) = 0;
    virtual void engineDidFinish(const std::string& address, const std::string& title, long status) = 0;
    virtual void engineDidFail(const std::string& address, const std::string& error) = 0;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    virtual void setClient(WebEngineClient* client) = 0;
    virtual void load(const std::string& url) = 0; // a load in progress stops first
    virtual void stop() = 0;                       // nothing more is fetched or reported
    virtual bool isLoading() const = 0;
};

class WebView : public View, private WebEngineClient {
public:
    WebView(std::string name, Rect frame, std::unique_ptr<WebEngine> engine);
    ~WebView() override;
    const char* className() const override { return "WebView"; }
    void setDelegate(WebViewDelegate* d) { delegate_ = d; }
    void load(const std::string& url);
    void stop();
    bool isLoading() const { return engine_ && engine_->isLoading(); }
    // The address of the request last sent (or the page shown), and the page's title.
    const std::string& address() const { return address_; }
    const std::string& title() const { return title_; }
    WebEngine& engine() { return *engine_; }
    void describe(State& s) const override;

private:
    void engineWillSendRequest(const std::string& url, const std::string& redirectFrom) override;
    void engineWillPerformClientRedirect(const std::string& url, double delaySec) override;
    void engineDidFinish(const std::string& address, const std::string& title, long status) override;
    void engineDidFail(const std::string& address, const std::string& error) override;
    void setAddress(const std::string& a);

    std::unique_ptr<WebEngine> engine_;
    WebViewDelegate* delegate_ = nullptr;
    std::string address_, title_;
};

} // namespace vq::ui
