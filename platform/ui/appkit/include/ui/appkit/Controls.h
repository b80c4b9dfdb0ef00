#pragma once
// The controls' AppKit idioms over the model's controls: states as AppKit numbers them, pop-up
// items by tag, images by name, by file URL or from an RGB buffer, and the accessories of a
// window's frame view (the images and buttons of its title bar).
#include <memory>
#include <string>

#include "ui/Window.h"
#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"

namespace vq::ui::appkit {

namespace ControlState {
constexpr int Off = 0;
constexpr int On = 1;
constexpr int Mixed = -1;
} // namespace ControlState
int stateOf(const Button& b);
// False (and nothing changes) for a number that is no state, or Mixed where it is not allowed.
bool setState(Button& b, int state);

// selectItemWithTag: false when no item has it; a hidden item can be selected by code.
bool selectItemWithTag(PopUpButton& p, int tag);
int selectedTag(const PopUpButton& p); // -1: none

// A file URL's path: "file://" (or "file://localhost") and an absolute path, percent escapes
// decoded. False for any other form, an escape that is not two hex digits, a NUL, or a ".."
// component (the path then names the file as given, nothing above it).
bool pathFromFileURL(const std::string& url, std::string& path);

enum class ImageSource { Named, FileURL, Pixels };
struct AppImage {
    ImageSource source = ImageSource::Named;
    std::string name; // the resource name or the file URL
    SharedPixels pixels;
    static AppImage named(std::string n) { return {ImageSource::Named, std::move(n), {}}; }
    static AppImage fileURL(std::string url) { return {ImageSource::FileURL, std::move(url), {}}; }
    static AppImage rgb(SharedPixels p) { return {ImageSource::Pixels, {}, std::move(p)}; }
};
// False when a URL is not a file URL we take or the pixels do not hold what their sizes say.
bool setImage(ImageView& view, const AppImage& image);

// Places v in the window's title-bar strip against the given edge (Left or Right), after the
// accessories already there; its height is the strip's, its width its own.
bool addTitleBarAccessory(Window& w, std::shared_ptr<View> v, Edge edge);

} // namespace vq::ui::appkit
