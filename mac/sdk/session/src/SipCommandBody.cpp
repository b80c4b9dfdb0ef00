/*
 * Builds the XML bodies of the camera's INFO commands as plain strings. The value setters share
 * one envelope, into which each puts its own params content, while pan/tilt and the get commands
 * write out the whole document. Names and values are inserted without XML escaping, so a caller
 * must pass names that need none; the numbers never do.
 */
#include "session/SipCommandBody.h"

namespace vq::sdk {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

std::string str(int64_t v) {
    return std::to_string(v);
}

// The one-line set envelope around the given params content.
std::string setBody(std::string_view name, std::string_view params) {
    std::string b = kDeclaration;
    b.append("<ipcam><operation><method>set</method><name>")
        .append(name)
        .append("</name><params>")
        .append(params)
        .append("</params></operation></ipcam>");
    return b;
}

} // namespace

// Unlisted numbers, including the gaps 7 and 11, give "reset" and not an error, so a mistyped
// action still produces a valid command.
const char* ptzActionWord(int32_t action) {
    switch (action) {
    case 0:
        return "left";
    case 1:
        return "right";
    case 2:
        return "top";
    case 3:
        return "bottom";
    case 4:
        return "vscan";
    case 5:
        return "hscan";
    case 6:
        return "stop";
    case 8:
        return "accelerate";
    case 9:
        return "SetAsPreset";
    case 10:
        return "GoToPreset";
    case 12:
        return "slowdown";
    default:
        return "reset";
    }
}

std::string setPtzBody(int32_t action, int32_t step, int32_t speed) {
    // The only body laid out on lines; no line feed follows the last tag.
    std::string b = kDeclaration;
    b.append("\n<ipcam>\n<operation>\n<method>set</method>\n<name>pan</name>\n<params>\n<action>")
        .append(ptzActionWord(action))
        .append("</action>\n<value>")
        .append(str(step))
        .append("</value>\n<speed>")
        .append(str(speed))
        .append("</speed>\n</params>\n</operation>\n</ipcam>");
    return b;
}

std::string getCommandBody(std::string_view name) {
    std::string b = kDeclaration;
    b.append("<ipcam><operation><method>get</method><name>").append(name).append("</name></operation></ipcam>");
    return b;
}

std::string setValueBody(std::string_view name, int64_t value) {
    return setBody(name, "<value>" + str(value) + "</value>");
}

// For "framerate" with value 5, opType 0 gives <step>5</step> and any other opType gives
// <value>5</value>.
std::string setStepOrValueBody(std::string_view name, int32_t opType, int32_t value) {
    const char* element = opType == 0 ? "step" : "value";
    return setBody(name, std::string("<") + element + ">" + str(value) + "</" + element + ">");
}

// Three settings share one value element: 2, 80 and 512 become R=2#Q=80#B=512.
std::string setVisualEffectBody(int32_t resolution, int32_t quality, int32_t bitrate) {
    return setBody("visual effect",
                   "<value>R=" + str(resolution) + "#Q=" + str(quality) + "#B=" + str(bitrate) + "</value>");
}

} // namespace vq::sdk
