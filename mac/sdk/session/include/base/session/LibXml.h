#pragma once
// Holders for the libxml2 documents and XPath objects of the SDK's readers, and an error handler
// that keeps libxml2 quiet about peer input. Only for libraries that link libxml2.
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>

namespace vq::sdk::xml {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, XPathContextFree>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

// For xmlXPathContext::error: says nothing.
inline void silent(void*, xmlError*) {}

} // namespace vq::sdk::xml
