/*
 * Delivers events from an object to the sinks its clients have connected. ConnectionPoints owns
 * one PointImpl per events interface; clients reach a point through Find and register with Advise,
 * which gives them a cookie for Unadvise. FireEvent checks the arguments against the event table,
 * packs them as VARIANTs and hands them to the point's Fire, which calls the sinks. A mutex in the
 * point guards its sinks and container pointer, and sinks are invoked outside it.
 */
#include "com/ConnectionPoint.h"

#include <new>

#include "Internal.h"

#include "com/EventTable.h"
#include "com/Module.h"

namespace vq::com {

namespace {

// One object with two faces: the counted IConnectionPoint for clients and the ConnectionPoint
// through which the owner fires events.
class PointImpl : public ComObject<IConnectionPoint>, public ConnectionPoint {
public:
    PointImpl(ComModule& module, REFIID iid, IConnectionPointContainer* container)
        : ComObject(module), iid_(iid), container_(container) {}

    HRESULT GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = iid_;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (!container) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_);
        *container = container_;
        // Null once Detach has run: a client may still hold the point after its container has let
        // go of it.
        if (!container_) return E_UNEXPECTED;
        container_->AddRef();
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (!cookie) return E_POINTER;
        *cookie = 0;
        if (!sink) return E_POINTER;
        // The sink answers for the events interface, or at least for IDispatch.
        IDispatch* events = nullptr;
        // Whichever interface answers, the sink is kept as an IDispatch and called through Invoke.
        if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&events))) &&
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&events))))
            return CONNECT_E_CANNOTCONNECT;
        std::lock_guard<std::mutex> lock(m_);
        DWORD c = ++lastCookie_;
        // Cookie 0 is never handed out, since Advise writes 0 to mean failure; when the counter
        // wraps round, this skips it.
        if (c == 0) c = ++lastCookie_;
        // Adopt takes over the reference QueryInterface returned, so the sink is not counted
        // twice.
        sinks_.push_back({c, ComPtr<IDispatch>::Adopt(events)});
        *cookie = c;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override {
        ComPtr<IDispatch> gone; // released outside the lock: a sink's end may call back
        {
            std::lock_guard<std::mutex> lock(m_);
            for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
                if (it->cookie == cookie) {
                    // Moved out before the erase, so that destroying the list entry does not
                    // release the sink while the lock is held.
                    gone = std::move(it->sink);
                    sinks_.erase(it);
                    return S_OK;
                }
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnections(IEnumConnections** connections) override {
        if (connections) *connections = nullptr;
        return E_NOTIMPL;
    }

    // Works on a copy of the list, so sinks may call Advise or Unadvise while it runs. A sink
    // added meanwhile waits for the next event. The result counts the sinks called, whatever their
    // Invoke returned.
    size_t Fire(DISPID id, DISPPARAMS* params) override {
        std::vector<Sink> now;
        {
            std::lock_guard<std::mutex> lock(m_);
            now = sinks_;
        }
        size_t called = 0;
        for (const Sink& s : now) {
            {
                // One that unadvised while an earlier sink ran hears nothing more.
                std::lock_guard<std::mutex> lock(m_);
                bool still = false;
                for (const Sink& cur : sinks_)
                    still = still || cur.cookie == s.cookie;
                // The lock ends with this block, before Invoke, because the mutex is not recursive
                // and a sink that calls back into the point would otherwise deadlock.
                if (!still) continue;
            }
            s.sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, params, nullptr, nullptr, nullptr);
            ++called;
        }
        return called;
    }
    size_t SinkCount() const override {
        std::lock_guard<std::mutex> lock(m_);
        return sinks_.size();
    }
    IConnectionPoint* Interface() override { return this; }
    REFIID Iid() const { return iid_; }
    void Detach() {
        std::lock_guard<std::mutex> lock(m_);
        container_ = nullptr;
    }

private:
    struct Sink {
        DWORD cookie;
        ComPtr<IDispatch> sink;
    };
    IID iid_;
    mutable std::mutex m_;
    // Not counted: a counted pointer from the point back to its container could keep both alive
    // for good. Detach clears it instead.
    IConnectionPointContainer* container_;
    std::vector<Sink> sinks_;
    DWORD lastCookie_ = 0;
};

} // namespace

ConnectionPoints::~ConnectionPoints() {
    Detach();
}

// At most one point per interface; a second Add for the same IID is refused.
HRESULT ConnectionPoints::Add(REFIID iid, IConnectionPointContainer* container) {
    if (Point(iid)) return E_INVALIDARG;
    auto* p = new (std::nothrow) PointImpl(module_, iid, container);
    if (!p) return E_OUTOFMEMORY;
    // This is the reference that Detach gives back; clients add their own through Find.
    p->AddRef();
    points_.push_back(p);
    return S_OK;
}

ConnectionPoint* ConnectionPoints::Point(REFIID iid) const {
    // Add is what fills points_, and only with PointImpl objects, so the downcast holds.
    for (ConnectionPoint* p : points_)
        if (IsEqualIID(static_cast<PointImpl*>(p)->Iid(), iid)) return p;
    return nullptr;
}

HRESULT ConnectionPoints::Find(REFIID iid, IConnectionPoint** point) const {
    if (!point) return E_POINTER;
    *point = nullptr;
    ConnectionPoint* p = Point(iid);
    if (!p) return CONNECT_E_NOCONNECTION;
    *point = p->Interface();
    (*point)->AddRef();
    return S_OK;
}

void ConnectionPoints::Detach() {
    for (ConnectionPoint* p : points_) {
        auto* impl = static_cast<PointImpl*>(p);
        // The container pointer goes first, because the point may outlive the Release below if a
        // client still holds it.
        impl->Detach();
        impl->Release();
    }
    // Emptying the list lets the destructor run Detach again without releasing a point twice.
    points_.clear();
}

const EventEntry* EventTable::Find(DISPID id) const {
    return internal::FindDispid(entries_, id);
}

const EventEntry* EventTable::Find(std::string_view name) const {
    return internal::FindName(entries_, name);
}

// Kinds must match the event table exactly; unlike DispatchTable::Invoke, nothing is converted.
// Firing with no sinks connected still returns S_OK, as the number of sinks called is not passed
// on.
HRESULT FireEvent(const EventTable& table, ConnectionPoint& point, DISPID id, std::initializer_list<EventArg> args) {
    const EventEntry* e = table.Find(id);
    if (!e) return DISP_E_MEMBERNOTFOUND;
    if (args.size() != e->params.size()) return DISP_E_BADPARAMCOUNT;
    size_t i = 0;
    for (const EventArg& a : args) {
        if (a.kind != e->params[i++]) return DISP_E_TYPEMISMATCH;
        if ((a.kind & VT_BYREF) && !a.ref) return E_POINTER;
    }
    try {
        std::vector<VARIANT> v(args.size());
        size_t at = args.size();
        bool ok = true;
        for (const EventArg& a : args) {
            // With three arguments the first lands in v[2] and the last in v[0], the order
            // DISPPARAMS asks for.
            VARIANT& x = v[--at]; // last argument first
            VariantInit(&x);
            switch (a.kind) {
            case VT_BSTR:
                x.bstrVal = BstrFromAnsi(a.ansi);
                // The loop goes on after a failed string so that the remaining VARIANTs are set up
                // before they are cleared below; the event is then not fired.
                ok = ok && x.bstrVal;
                break;
            case VT_I2:
                x.iVal = static_cast<SHORT>(a.l);
                break;
            case VT_BOOL:
                x.boolVal = static_cast<VARIANT_BOOL>(a.l);
                break;
            case VT_ERROR:
                x.scode = a.l;
                break;
            case VT_I4:
                x.lVal = a.l;
                break;
            default:
                // By-reference kinds land here: the sink gets the caller's own pointer and can
                // write its answer through it.
                x.byref = a.ref;
                break;
            }
            x.vt = a.kind;
        }
        if (ok) {
            DISPPARAMS params{v.empty() ? nullptr : v.data(), nullptr, static_cast<UINT>(v.size()), 0};
            point.Fire(id, &params);
        }
        // Frees the strings made above, fired or not, so a sink that wants to keep one must copy
        // it during the call.
        for (VARIANT& x : v)
            VariantClear(&x);
        return ok ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace vq::com
