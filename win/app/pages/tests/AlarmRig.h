// What the alarm tests share: the texts of the alarm page on top of the pages' texts, and the
// stored values of a LAN camera's alarm family as a camera answers them.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "PagesRig.h"
#include "pages/AlarmRecord.h"

namespace alarmtest {

inline void UseAlarmTexts() {
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    const std::pair<uint32_t, const char*> texts[] = {
        {116, "失败"},
        {117, "获取"},
        {118, "设置"},
        {119, "提示"},
        {151, "报警设置"},
        {230, "移动侦测触发报警开始时间（时）必须是数值！"},
        {231, "移动侦测触发报警开始时间（时）的取值范围必须是（0～23）！"},
        {232, "移动侦测触发报警开始时间（时）不允许为空！"},
        {233, "移动侦测触发报警开始时间（分）必须是数值！"},
        {234, "移动侦测触发报警开始时间（分）的取值范围必须是（0～59）！"},
        {235, "移动侦测触发报警开始时间（分）不允许为空！"},
        {236, "移动侦测触发报警结束时间（时）必须是数值！"},
        {237, "移动侦测触发报警结束时间（时）的取值范围必须是（0～23）！"},
        {238, "移动侦测触发报警结束时间（时）不允许为空！"},
        {239, "移动侦测触发报警结束时间（分）必须是数值！"},
        {240, "移动侦测触发报警结束时间（分）的取值范围必须是（0～59）！"},
        {241, "移动侦测触发报警结束时间（分）不允许为空！"},
        {255, "移动侦测敏感度必须是数值！"},
        {256, "移动侦测敏感度的取值范围必须是（0～10）！"},
        {258, "移动侦测敏感度不允许为空！"},
        {283, "操作失败"},
        {288, "无效参数"},
        {289, "超时"},
        {323, "当前应用正忙，请稍候再试！"},
        {327, "连接失败"},
        {361, "初始化失败！"},
        {414, "text 414"},
        {415, "text 415"},
    };
    for (const auto& [id, text] : texts)
        strings->table.byId[id] = text;
    SetResourceStrings(strings);
}

inline const std::string kAlarmCaption = "报警设置提示";

// A camera's answers for the whole family, keyed by LAN key: every flag "no" but the alarm switch,
// the motion trigger and snapshots, a motion schedule of 8:30 to 18:00 and an input one of 0:00 to
// 23:59.
inline std::map<uint32_t, std::string> CameraAlarmValues() {
    std::map<uint32_t, std::string> v;
    for (const pages::AlarmEntry& e : pages::AlarmEntries())
        v[e.key] = "no";
    v[0x0C000088] = "yes"; // alarm
    v[0x0C00008A] = "5";   // relay closing time
    v[0x0C00008C] = "1";   // input level
    v[0x0C00008D] = "30";  // input interval
    v[0x0C00008E] = "0";
    v[0x0C00008F] = "0";
    v[0x0C000090] = "23";
    v[0x0C000091] = "59";
    v[0x0C000092] = "yes"; // motion
    v[0x0C000093] = "6";
    v[0x0C000094] = "20";
    v[0x0C000095] = "8";
    v[0x0C000096] = "30";
    v[0x0C000097] = "18";
    v[0x0C000098] = "0";
    v[0x0C000099] = "0";
    v[0x0C00009A] = "0";
    v[0x0C00009B] = "100";
    v[0x0C00009C] = "100";
    v[0x0C00009E] = "yes"; // snapshots
    v[0x0C00009F] = "yes";
    v[0x0C0000A2] = "5";
    v[0x0C0000A3] = "10";
    v[0x0C0000A4] = "1024";
    v[0x0C0000A5] = "640";
    v[0x0C0000A6] = "480";
    v[0x0C0000A7] = "3";
    v[0x0C0000A8] = "yes";
    v[0x0C0000A9] = "1";
    v[0x0C0000AA] = "2";
    v[0x0C0000AB] = "512";
    v[0x0C0000BA] = "no";
    v[0x0C0000BB] = "yes";
    return v;
}

// The family's values stored in the entry, as a successful read leaves them.
inline void StoreAlarmValues(DeviceEntry& entry, const std::map<uint32_t, std::string>& values) {
    for (const auto& [key, text] : values)
        if (char* slot = pages::AlarmText(pages::Alarm(entry), pages::StoragePolicy(entry), key))
            std::snprintf(slot, pages::kValueTextSize, "%s", text.c_str());
    entry.blocks[pages::kRecordAlarm].loaded = 1;
}

} // namespace alarmtest
