// Connection points: a source object keeps, per events interface, the sinks advised on it and
// calls each of them through IDispatch::Invoke, on the thread that fires the event.
#pragma once

#include <mutex>
#include <vector>

#include "com/Dispatch.h"

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct VQ_COM_API IConnectionPoint : IUnknown {
    static constexpr const IID& kIid = IID_IConnectionPoint;
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0; // E_NOTIMPL here

protected:
    ~IConnectionPoint() = default;
};

struct VQ_COM_API IConnectionPointContainer : IUnknown {
    static constexpr const IID& kIid = IID_IConnectionPointContainer;
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0; // E_NOTIMPL here
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

namespace vq::com {

class ConnectionPoint;

// The connection points of one source object. The owner answers IConnectionPointContainer
// itself and passes FindConnectionPoint here; it calls Detach before it goes.
class VQ_COM_API ConnectionPoints {
public:
    explicit ConnectionPoints(ComModule& module) : module_(module) {}
    ~ConnectionPoints();
    ConnectionPoints(const ConnectionPoints&) = delete;
    ConnectionPoints& operator=(const ConnectionPoints&) = delete;

    // A point for events of iid; container is the owner, handed out without being kept.
    HRESULT Add(REFIID iid, IConnectionPointContainer* container);
    HRESULT Find(REFIID iid, IConnectionPoint** point) const;
    ConnectionPoint* Point(REFIID iid) const;
    void Detach();

private:
    ComModule& module_;
    std::vector<ConnectionPoint*> points_;
};

class VQ_COM_API ConnectionPoint {
public:
    virtual ~ConnectionPoint() = default;
    // Calls Invoke(id, DISPATCH_METHOD, params) on every sink advised now, one after another on
    // the calling thread; a sink may unadvise itself meanwhile. The number of sinks called.
    virtual size_t Fire(DISPID id, DISPPARAMS* params) = 0;
    virtual size_t SinkCount() const = 0;
    virtual IConnectionPoint* Interface() = 0;
};

} // namespace vq::com
