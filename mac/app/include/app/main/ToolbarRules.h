#pragma once
// The rules the grid window's toolbar and a single window's toolbar share, so both behave the
// same by one piece of code: the menus' tags and their reselection from the camera's values, the
// push-to-talk mode, the preset pictures, the pad's pictures and the snapshot strip's slots and
// pictures. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main/GridVideoView.h"
#include "app/share/VQShareTwitterViewController.h"
#include "app/track/VQTrackView.h"
#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"

namespace vq::app {
class VQUserViewController;
}

namespace vq::app::toolbar {

// ---- the account panel
// A panel button's press, toDevices for the device button: a placed panel showing the other face
// turns to the asked one and is placed again, one showing the asked face goes; an unplaced panel
// turns to it and is placed.
void turnPanel(VQUserViewController& panel, bool toDevices, bool placed, const std::function<void()>& place);

// ---- menus
// The bit rate the bit rate menu's tag asks for: tag 9, and any tag the menu should not have,
// leave the rate to the camera (0).
int bitRateOfTag(int tag);
// The menu goes to the item of the camera's value under key ("width", "quality", "bitrate" or
// "configureHolderSpeed"); a value no item has, or none, leaves the menu as it is.
void reselectMenu(ui::PopUpButton* menu, const std::map<std::string, std::string>& config, const char* key);
// The menu's selected tag; -1 without a menu.
inline int selectedTagOf(const ui::PopUpButton* menu) {
    return menu ? menu->list().selectedTag() : -1;
}
// The pad speed menu's choice to a playing view; nothing without a view or a selected item.
inline void setHolderSpeedOf(GridVideoView* playing, const ui::PopUpButton* menu) {
    const int tag = selectedTagOf(menu);
    if (playing && tag >= 0) playing->setHolderSpeed(tag);
}

// ---- push-to-talk
// Exactly "Walkie-talkie" in the voice format default: talking while the button is held.
bool isWalkieTalkieMode();
// The press: the pressed picture; in the walkie-talkie mode on a playing view with audio input the
// listen button goes off while the view talks with its sound muted.
void pushToTalkPressed(GridVideoView* playing, ui::Button* talk, ui::Button* listen);
// The walkie-talkie release on a playing view: listening shows again when its output runs.
void walkieTalkieReleased(GridVideoView& playing, ui::Button* talk, ui::Button* listen);
// The release outside that mode, a tap: a view with audio input starts or stops talking and the
// button shows which; false (the button left as it is) for a view without audio input.
bool talkTapped(GridVideoView& playing, ui::Button* talk);

// ---- presets
// The four go-to and store buttons for the view: enabled while idle or on the presets platform;
// the go-to pictures the stored preset thumbnails of the playing camera, else the defaults.
void refreshPresetButtons(GridVideoView* view, ui::Button* const go[4], ui::Button* const store[4],
                          const std::string& thumbnailFolder);

// ---- the pad
struct PadAreas {
    VQTrackView* up = nullptr;
    VQTrackView* right = nullptr;
    VQTrackView* down = nullptr;
    VQTrackView* left = nullptr;
    VQTrackView* middle = nullptr;
};
inline constexpr const char* kPadBackgroundImage = "YuntaiBackgroundImage.png";
// The pad's picture while the pointer is over area v ("_2") or presses it ("_3"); null for a view
// that is no pad area.
const char* padPicture(const PadAreas& pad, const VQTrackView* v, bool pressed);

// ---- the snapshot strip
inline constexpr int kSlotWidth = 120;
inline constexpr double kArrowDelaySec = 0.1;
inline constexpr double kStripMoveSec = 0.25;
using Thumbnails = std::vector<std::shared_ptr<VQShareTwitterViewController>>;
// Number and places of the thumbnails in strip: expanded, as many 120-unit slots as the expanded
// width holds, the first at the right edge and the last at the left; collapsed, one. make gives a
// new thumbnail with its delegate set. Returns false when a collapsed strip got its first
// thumbnail (whose picture is left to the next refill), true when the pictures are to be refilled.
bool layoutStrip(Thumbnails& thumbs, ui::View* strip, bool expanded, double expandedWidth,
                 const std::function<std::shared_ptr<VQShareTwitterViewController>()>& make);
// The camera's snapshots in the strip, newest in the last slot; none (or no camera) clears them.
void fillStrip(Thumbnails& thumbs, const sdk::TermDeviceRef& camera);

} // namespace vq::app::toolbar
