// 10,000 RegQueryValueExA of a DWORD, as the application reads its settings before each recording
// and snapshot, beside a std::unordered_map look-up of the same names; the registry is to stay
// within 10 times the map.
#include "BenchRatio.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "testsupport/TempDir.h"
#include "w32/windows.h"

namespace {

constexpr int kQueries = 10000;
const char* const kNames[] = {"recTimeLength", "HintCaptureMsgEnable", "VideoFluencyEnable", "VideoShowStyle",
                              "PTZ_SPEED",     "RememberUserInfo",     "AutoLogin"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

struct Settings {
    vq::test::TempDir folder{"vq_regbench"};
    HKEY key = nullptr;
    Settings() {
        W32RegistryOpenFolder(folder.path().c_str());
        RegCreateKeyExA(HKEY_CURRENT_USER, "software\\campilot", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        for (int i = 0; i < kNameCount; ++i) {
            DWORD v = static_cast<DWORD>(i);
            RegSetValueExA(key, kNames[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        }
    }
    ~Settings() { RegCloseKey(key); }
};

void BM_RegQueryValueDword(benchmark::State& state) {
    static Settings settings;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kQueries; ++i) {
            DWORD type = 0, value = 0, size = sizeof value;
            if (RegQueryValueExA(settings.key, kNames[i % kNameCount], nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                 &size) != ERROR_SUCCESS) {
                state.SkipWithError("query failed");
                return;
            }
            sum += value;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}
BENCHMARK(BM_RegQueryValueDword);

void BM_ReferenceUnorderedMap(benchmark::State& state) {
    std::unordered_map<std::string, DWORD> map;
    for (int i = 0; i < kNameCount; ++i)
        map[kNames[i]] = static_cast<DWORD>(i);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kQueries; ++i) {
            // The names arrive as C strings, as they do for the registry.
            const char* name = kNames[i % kNameCount];
            benchmark::DoNotOptimize(name);
            auto it = map.find(name);
            sum += it == map.end() ? 0 : it->second;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}
BENCHMARK(BM_ReferenceUnorderedMap);

// The map is about ten times quicker at most: the registry's time stays within 10 times its own.
const bool kRatio = vqbench::ratio("10,000 RegQueryValueExA of a DWORD / unordered_map look-ups",
                                   "BM_RegQueryValueDword", "BM_ReferenceUnorderedMap", "real_time", 0.1);

} // namespace

VQ_BENCHMARK_MAIN();
