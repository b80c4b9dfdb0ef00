/*
 * Runs one factory test from start to end on a record. Old results are cleared, the inputs are
 * checked and the payload is chosen before any socket is made, so bad inputs never reach the
 * network. The request frame then goes out ahead of its payload, and AnswerJudge decides after
 * each answer whether to stop, read a payload or take a second answer. The outcome is returned as
 * a code, while the frames and the payload stay in the record.
 */
#include "devprobe/FactoryTest.h"

#include <climits>
#include <optional>
#include <span>

#include "config/ConfigError.h"
#include "devprobe/AnswerJudge.h"
#include "devprobe/FactoryLink.h"
#include "devprobe/TestServiceItems.h"
#include "devprobe/TestSound.h"

namespace devprobe {
namespace {

// Type 1's sound file, mapped read-only for the time of one test.
class MappedSound {
public:
    // Any early return leaves the size at 0, so the sound reads as empty; the destructor releases
    // whatever was opened until then.
    explicit MappedSound(const std::string& path) {
        file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return;
        // Both halves, so that a file of 4 GiB or more is not taken for a small one.
        DWORD high = 0;
        // 0xFFFFFFFF can be an error or a genuine low half, and only the last error tells them
        // apart, so it is cleared beforehand.
        SetLastError(ERROR_SUCCESS);
        const DWORD low = GetFileSize(file_, &high);
        if ((low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0) return;
        // An empty file is refused here, since Windows cannot map one.
        if (low < 1 || low > kMaxSoundFileBytes) return;
        mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!mapping_) return;
        view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
        // Set only once the view exists, so bytes() never pairs a null pointer with a length.
        if (view_) size_ = low;
    }
    ~MappedSound() {
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    // A copy would unmap the view and close the handles twice.
    MappedSound(const MappedSound&) = delete;
    MappedSound& operator=(const MappedSound&) = delete;

    // Empty when the file cannot be opened, sized within the limit or mapped.
    std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(view_), size_}; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    LPVOID view_ = nullptr;
    size_t size_ = 0;
};

// The payload sent after the request; false when the type's input for it is missing or unusable.
bool payloadOf(const TestServiceRecord& r, std::optional<MappedSound>& file, std::span<const uint8_t>* payload) {
    switch (r.type->sends) {
    case SentPayload::Sound:
        if (r.fileName.empty()) {
            *payload = builtInTestSound();
            return true;
        }
        // Built in the caller's optional, so the mapping outlives this function and the span into
        // it stays valid.
        file.emplace(r.fileName);
        *payload = file->bytes();
        return !payload->empty();
    case SentPayload::Record:
        *payload = {r.sendRecord.data(), TestDataRecord::kBytes};
        return true;
    case SentPayload::Data:
        *payload = r.data;
        return !r.data.empty() && r.data.size() <= kMaxDataBytes;
    case SentPayload::None:
        break;
    }
    *payload = {};
    return true;
}

// The judge asks for exactly 544 bytes for a record, so the copy fills receivedRecord and cannot
// run past it.
void keepPayload(TestServiceRecord& r, std::vector<uint8_t>&& bytes) {
    if (r.type->answer == AnswerPayload::Record)
        std::copy(bytes.begin(), bytes.end(), r.receivedRecord.data());
    else
        r.received = std::move(bytes);
    r.receivedData = true;
}

} // namespace

int32_t runFactoryTest(TestServiceRecord& r) {
    // Each run replaces what the previous one received.
    r.answerValid = false;
    // Cleared before the input checks, so even a run refused for its arguments leaves no earlier
    // answer behind.
    r.answer = FactoryFrame{};
    r.receivedRecord.reset();
    r.received.clear();
    r.receivedData = false;

    if (!isDeviceAddress(r.deviceIp.c_str()) || r.port < 1 || r.port > 65535) return CONFIG_ERROR_ARGUMENT;
    if (r.type->parameter == Parameter::Option && r.option == 0) return CONFIG_ERROR_ARGUMENT;
    // Must live until the payload is sent, because the span may point into the mapped file.
    std::optional<MappedSound> file;
    std::span<const uint8_t> payload;
    if (!payloadOf(r, file, &payload)) return CONFIG_ERROR_ARGUMENT;
    r.request = FactoryFrame::request(r.type->command, r.parameter(), static_cast<uint32_t>(payload.size()));

    // INT32_MAX milliseconds is about 24.8 days for each wait.
    FactoryLink link(r.timeoutMs < 0 ? INT32_MAX : r.timeoutMs);
    if (!link.valid() || !link.connectTo(inet_addr(r.deviceIp.c_str()), static_cast<uint16_t>(r.port)))
        return CONFIG_ERROR_SOCKET;
    if (!link.sendAll(r.request.bytes.data(), FactoryFrame::kBytes, FactoryFrame::kBytes) ||
        !link.sendAll(payload.data(), payload.size(), kPieceBytes))
        return CONFIG_ERROR_SOCKET;

    AnswerJudge judge(*r.type, r.request);
    for (int answers = 0; answers < 2; ++answers) { // a second one only after a first that did not pass
        FactoryFrame answer;
        if (!link.receiveExactly(answer.bytes.data(), FactoryFrame::kBytes, FactoryFrame::kBytes))
            return CONFIG_ERROR_NO_REPLY;
        // Stored before it is judged, so a refused answer can still be looked up.
        r.answer = answer;
        r.answerValid = judge.echoes(answer);
        const AnswerJudge::Verdict verdict = judge.judge(answer);
        if (verdict.next == AnswerJudge::Next::AwaitAnother) continue;
        if (verdict.next == AnswerJudge::Next::Done) return verdict.code;
        // The judge has bounded this size to 32768 bytes at most, whatever length the camera
        // announced.
        std::vector<uint8_t> bytes(verdict.payloadBytes);
        if (!link.receiveExactly(bytes.data(), bytes.size(), kPieceBytes)) return CONFIG_ERROR_NO_REPLY;
        keepPayload(r, std::move(bytes));
        return CONFIG_OK;
    }
    return CONFIG_ERROR_REFUSED;
}

} // namespace devprobe
