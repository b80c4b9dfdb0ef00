// The toolbar rules the grid window and the single windows share: menus, push-to-talk, presets,
// the pad's pictures and the snapshot strip.
#include "app/main/ToolbarRules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/account/VQUserViewController.h"
#include "app/image/ImageFile.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/video/VideoRecording.h"
#include "ui/appkit/Application.h"
#include "ui/services/Resources.h"

namespace vq::app::toolbar {

namespace {

// Holds the rules that toolbars apply to the view, buttons and thumbnails their callers pass in;
// nothing is remembered between calls, and what persists is read from the user defaults and from
// disk. Menu tags are turned into stream values and back, a press and its release form a pair
// around talking, and preset buttons follow the playing camera. For the strip, layoutStrip first
// settles how many thumbnails there are and where they stand, and fillStrip then hands out the
// pictures, counting on that placement.
constexpr const char* kVoiceFormatDefault = "qorv_ipcam_VoiceFormat";
constexpr const char* kWalkieTalkie = "Walkie-talkie";
constexpr const char* kStoreFilePathDefault = "qorv_ipcam_storeFilePath";
constexpr const char* kPresetDefaultImages[4] = {"YuntaiProset1.png", "YuntaiProset2.png", "YuntaiProset3.png",
                                                 "YuntaiProset4.png"};

// A whole decimal number of at most nine digits, or nothing.
bool wholeNumber(const std::string& s, long& out) {
    // Nine digits stay below 1,000,000,000, so neither the sum nor a later cast to int can
    // overflow. A sign, a space or a point fails: "007" gives 7, "-1" gives nothing. The output is
    // written only on success.
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    return true;
}

void setOn(ui::Button* b, bool on) {
    if (b) b->setState(on ? ui::ButtonState::On : ui::ButtonState::Off);
}

// Follows links, unlike headOf: a link to a regular file counts as a file.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first bytes of a regular file (not followed through a link), or nothing.
bool headOf(const std::string& path, std::string& head) {
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe without a writer
    // from blocking it. The type is then checked on the open descriptor, so the file checked is
    // the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // An empty file or a failed read counts as no head, and the caller's string is left alone.
        ok = n > 0;
        if (ok) head.assign(buf, size_t(n));
    }
    ::close(fd);
    return ok;
}

// The visible regular files directly in folder whose content is a picture the platform reads,
// as absolute paths. Subfolders (packages among them) are not entered.
std::vector<std::string> picturesIn(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        // Passes over hidden files and also the "." and ".." entries. The order readdir gives is
        // not sorted, so fillStrip sorts afterwards.
        if (e->d_name[0] == '.') continue;
        const std::string path = folder + "/" + e->d_name;
        std::string head;
        if (headOf(path, head) && ui::ImageTypeOf(head) != ui::ImageType::Unknown) out.push_back(path);
    }
    ::closedir(d);
    return out;
}

// The time order of a camera's snapshot names, "<serial's name>-Y-M-D-h-m-s.<ext>": a second
// snapshot of the same second is named with "-2", "-3" and so on before the extension, which
// plain text order would put before the first ("-2." sorts under "."). Such a name gets its counter
// as a padded number after the time; any other name is its own key.
std::string timeOrderKey(const std::string& path, const std::string& prefix) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as the
    // name.
    std::string name = path.substr(path.rfind('/') + 1);
    if (prefix.empty() || name.compare(0, prefix.size(), prefix) != 0) return name;
    const size_t dot = name.rfind('.');
    // Only a dot beyond the prefix starts an extension; one inside the serial's name must stay.
    if (dot != std::string::npos && dot > prefix.size()) name.erase(dot);
    std::vector<std::string> fields;
    // Splits what follows the prefix at the dashes. With prefix "cam-", the name
    // "cam-2024-05-06-07-08-09-2.png" gives seven fields, the last being "2".
    for (size_t at = prefix.size();;) {
        const size_t dash = name.find('-', at);
        fields.push_back(name.substr(at, dash == std::string::npos ? std::string::npos : dash - at));
        if (dash == std::string::npos) break;
        at = dash + 1;
    }
    // A field that is empty, longer than nine characters or not all digits makes the name its own
    // key. The length limit also keeps the subtraction in the padding below from wrapping round.
    for (const std::string& f : fields)
        if (f.empty() || f.size() > 9 || f.find_first_not_of("0123456789") != std::string::npos) return name;
    if (fields.size() != 6 && fields.size() != 7) return name;
    std::string key = prefix;
    // The time fields are copied as written, so text order is time order as long as the names pad
    // them with zeros.
    for (size_t i = 0; i < 6; ++i)
        key += fields[i] + "-";
    // The first snapshot of a second has no counter and counts as 1. Padded to nine digits,
    // 000000001 sorts before 000000002, and 000000010 after both.
    const std::string counter = fields.size() == 7 ? fields[6] : "1";
    key += std::string(9 - counter.size(), '0') + counter;
    return key;
}

void place(ui::View* parent, ui::View* child, ui::Point at) {
    if (!parent || !child) return;
    if (child->superview() != parent) {
        // The old parent may hold the last reference, so the child is kept alive while it moves
        // from one parent to the other.
        auto owned = child->shared_from_this();
        child->removeFromSuperview();
        parent->addSubview(std::static_pointer_cast<ui::View>(owned));
    }
    // Only the origin changes; the child keeps its size.
    const ui::Rect f = child->frame();
    child->setFrame({at.x, at.y, f.width, f.height});
}

void clearThumbnail(VQShareTwitterViewController& t) {
    t.setImageURL(std::nullopt);
    t.showImage();
    t.setDeviceNumber({});
}

} // namespace

// ---- menus

int bitRateOfTag(int tag) {
    return tag >= 0 && tag <= 8 ? kBitRates[tag] : 0;
}

// The way back from a configuration value to a menu item. A missing key, or text that is not a
// plain number, leaves the menu as it is.
void reselectMenu(ui::PopUpButton* menu, const std::map<std::string, std::string>& config, const char* key) {
    if (!menu) return;
    const auto it = config.find(key);
    long value = 0;
    if (it == config.end() || !wholeNumber(it->second, value)) return;
    const std::string k = key;
    if (k == "width") {
        for (int tag = 0; tag < 4; ++tag)
            if (kFrameWidths[tag] == value) menu->list().selectTag(tag);
    } else if (k == "quality") {
        // Stored 1 to 5 stand for tags 0 to 4, so "3" selects tag 2; 0 or 6 selects nothing.
        if (value >= 1 && value <= 5) menu->list().selectTag(int(value - 1));
    } else if (k == "bitrate") {
        for (int tag = 0; tag < 10; ++tag)
            if (kBitRates[tag] == value) menu->list().selectTag(tag);
    } else if (k == "configureHolderSpeed") {
        // The speed is its own tag; the nine-digit limit of wholeNumber makes the cast fit.
        menu->list().selectTag(int(value));
    }
}

// ---- the account panel

void turnPanel(VQUserViewController& panel, bool toDevices, bool placed, const std::function<void()>& place) {
    const auto turn = [&] {
        if (toDevices)
            panel.willShowDeviceView();
        else
            panel.willShowUserView();
    };
    // With the panel on screen, asking for the side it does not show turns it and places it again,
    // while asking for the side already shown takes it away. A panel not on screen is turned first
    // and then placed.
    if (placed) {
        if (toDevices ? panel.isUserViewShow() : panel.isDeviceViewShow()) {
            turn();
            place();
        } else if (toDevices ? panel.isDeviceViewShow() : panel.isUserViewShow()) {
            panel.view()->removeFromSuperview();
        }
        return;
    }
    turn();
    place();
}

// ---- push-to-talk

bool isWalkieTalkieMode() {
    // Missing defaults or a missing entry count as not walkie-talkie; only the exact text switches
    // the mode on.
    const auto& defaults = ui::appkit::AppKitApplication::shared().services().defaults;
    return defaults && defaults->text(kVoiceFormatDefault).value_or("") == kWalkieTalkie;
}

// The pressed picture is set before any test, so the button answers even when no talking starts.
// The listen button is only shown as off; the sound itself is left to the view.
void pushToTalkPressed(GridVideoView* v, ui::Button* talk, ui::Button* listen) {
    if (talk) talk->setImages("Speak_3.png");
    if (!v || !isWalkieTalkieMode() || !v->isCanAudioRecord()) return;
    if (v->isAudioPlayInRuning()) setOn(listen, false);
    v->speakInWalkieTalkieFormat();
}

// The counterpart of pushToTalkPressed: listening is shown as on again if the view still plays
// audio, then talking ends and the resting picture returns.
void walkieTalkieReleased(GridVideoView& v, ui::Button* talk, ui::Button* listen) {
    if (v.isAudioPlayInRuning()) setOn(listen, true);
    v.stopSpeakInWalkieTalkieFormat();
    if (talk) talk->setImages("Speak_1.png");
}

bool talkTapped(GridVideoView& playing, ui::Button* talk) {
    if (!playing.isCanAudioRecord()) return false;
    // Read before the call, which may change it; the picture afterwards shows the opposite of this
    // earlier state. False is returned only when the view cannot record audio, and then the
    // picture is untouched too.
    const bool talking = playing.isAudioRecordInRuning();
    if (talking)
        playing.stopSpeak();
    else
        playing.speak();
    if (talk) talk->setImages(talking ? "Speak_1.png" : "Speak_3.png");
    return true;
}

// ---- presets

void refreshPresetButtons(GridVideoView* view, ui::Button* const go[4], ui::Button* const store[4],
                          const std::string& thumbnailFolder) {
    const bool playing = view && view->isPlaying();
    const sdk::TermDeviceRef device = playing ? view->getTerDevice() : nullptr;
    // Set only for a playing camera whose platform is the one named here; a camera without a
    // platform does not match.
    const bool presets = device && device->platform.value_or("") == kNoFullPanePlatform;
    for (int n = 1; n <= 4; ++n) {
        // The buttons are disabled only while a camera without presets plays; with nothing playing
        // they stay enabled.
        const bool enabled = !playing || presets;
        if (go[n - 1]) go[n - 1]->setEnabled(enabled);
        if (store[n - 1]) store[n - 1]->setEnabled(enabled);
        if (!go[n - 1]) continue;
        std::string picture = kPresetDefaultImages[n - 1];
        if (presets && !thumbnailFolder.empty()) {
            // Named by the shared safe-name rule: a serial never reaches outside the folder.
            const std::string name = fileNameOfSerial(device->deviceNumber.value_or(""));
            const std::string path = thumbnailFolder + "/" + name + "-" + std::to_string(n) + ".png";
            // An empty name would give all such cameras the same "-1.png" to "-4.png", so it is
            // refused. A preset without a stored picture keeps its default one.
            if (!name.empty() && isFile(path)) picture = path;
        }
        go[n - 1]->setImages(picture);
    }
}

// ---- the pad

const char* padPicture(const PadAreas& pad, const VQTrackView* v, bool pressed) {
    // Areas are told apart by address. Null is turned away first, or it would match an area of the
    // pad that is itself null.
    if (!v) return nullptr;
    if (v == pad.up) return pressed ? "YuntaiUp_3.png" : "YuntaiUp_2.png";
    if (v == pad.right) return pressed ? "YuntaiRight_3.png" : "YuntaiRight_2.png";
    if (v == pad.down) return pressed ? "YuntaiDown_3.png" : "YuntaiDown_2.png";
    if (v == pad.left) return pressed ? "YuntaiLeft_3.png" : "YuntaiLeft_2.png";
    if (v == pad.middle) return pressed ? "YuntaiMiddle_3.png" : "YuntaiMiddle_2.png";
    return nullptr;
}

// ---- the snapshot strip

bool layoutStrip(Thumbnails& thumbs, ui::View* strip, bool expanded, double expandedWidth,
                 const std::function<std::shared_ptr<VQShareTwitterViewController>()>& make) {
    // The parent view holds a reference of its own, so the thumbnail's view must leave it before
    // the entry goes.
    auto drop = [&thumbs] {
        if (ui::View* v = thumbs.back()->view()) v->removeFromSuperview();
        thumbs.pop_back();
    };
    if (expanded) {
        const int W = int(expandedWidth);
        const size_t n = size_t(std::max(0, W / kSlotWidth));
        while (thumbs.size() < n)
            thumbs.push_back(make());
        while (thumbs.size() > n)
            drop();
        if (n >= 2) {
            // Spreads the spare width between the slots, which takes at least two of them. If
            // slots were 100 wide, a width of 351 would give n = 3 and gap = 51 / 2 = 25, with
            // slots at 251, 126 and 0. The last is set to 0 outright, which takes up the pixel
            // lost in rounding.
            const int gap = (W - kSlotWidth * int(n)) / int(n - 1);
            for (size_t i = 0; i < n; ++i) {
                const double x = i + 1 == n ? 0 : W - kSlotWidth - int(i) * (kSlotWidth + gap);
                place(strip, thumbs[i]->view(), {x, 0});
            }
        } else if (n == 1) {
            place(strip, thumbs[0]->view(), {0, 0});
        }
        return true;
    }
    if (thumbs.empty()) {
        thumbs.push_back(make());
        place(strip, thumbs[0]->view(), {0, 0});
        // False keeps layoutShareImage from filling the strip straight after the first thumbnail
        // is made.
        return false;
    }
    while (thumbs.size() > 1)
        drop();
    // The thumbnail that remains is the first, which stood rightmost and held the oldest picture
    // of the row. It moves to the left edge, and true has it filled anew with the newest.
    place(strip, thumbs[0]->view(), {0, 0});
    return true;
}

void fillStrip(Thumbnails& thumbs, const sdk::TermDeviceRef& device) {
    auto clearAll = [&thumbs] {
        for (auto& t : thumbs)
            clearThumbnail(*t);
    };
    if (!device) return clearAll();

    const auto& services = ui::appkit::AppKitApplication::shared().services();
    const std::string serial = device->deviceNumber.value_or("");
    const auto store = services.defaults ? services.defaults->text(kStoreFilePathDefault) : std::nullopt;
    // Either service may be absent; the folder is then worked out from an empty home or without a
    // stored path.
    const std::string home = services.folders ? services.folders->home() : std::string{};
    // The live view's own folder rule, so a serial never names a place outside it.
    const std::string folder = cameraFolderOf(store, home, serial);
    if (folder.empty() || !isFolder(folder)) return clearAll();

    // Names carry the time as year to second: the greatest is the newest picture.
    const std::string prefix = fileNameOfSerial(serial) + "-";
    std::vector<std::pair<std::string, std::string>> pictures; // key, path
    for (std::string& path : picturesIn(folder))
        pictures.emplace_back(timeOrderKey(path, prefix), std::move(path));
    // Sorts by key from newest to oldest, and by path where two keys are equal.
    std::sort(pictures.begin(), pictures.end(), std::greater<>());
    size_t next = 0;
    // Slots are filled from the back because layoutStrip puts the last one at the left edge, so
    // the newest picture stands leftmost. With three slots and two pictures, slot 2 gets the
    // newest, slot 1 the other, and slot 0 is cleared.
    for (size_t slot = thumbs.size(); slot-- > 0;) {
        auto& t = thumbs[slot];
        if (next < pictures.size()) {
            t->setImageURL(pictures[next++].second);
            t->showImage();
            t->setDeviceNumber(serial);
        } else {
            clearThumbnail(*t);
        }
    }
}

} // namespace vq::app::toolbar
