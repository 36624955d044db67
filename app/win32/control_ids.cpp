#include "control_ids.h"

#include "core/panel_model.h"

namespace corvmon::win32 {

namespace {

std::string Indexed(const std::string &name, int index) { return name + "_" + std::to_string(index); }

// Row ids as the panel model numbers them: voltage channels, temperature
// rows, fan rows.
std::string RowControlName(int rowId, Column column) {
    if (rowId < kVoltageRows) {
        const bool system = rowId >= 2;
        const int index = system ? rowId - 2 : rowId;
        const std::string m = system ? "M" : "";
        switch (column) {
        case Column::Name: return Indexed("lbl" + m + "VoltageName", index);
        case Column::LowSpin: return Indexed("upd" + m + "VLoLimit", index);
        case Column::LowLimit: return Indexed("lbl" + m + "VLoLimit", index);
        case Column::LowBound: return Indexed("lbl" + m + "VLoBound", index);
        case Column::Slider: return Indexed("Sld" + m + "Voltage", index);
        case Column::HighBound: return Indexed("lbl" + m + "VHiBound", index);
        case Column::HighLimit: return Indexed("lbl" + m + "VHiLimit", index);
        case Column::HighSpin: return Indexed("upd" + m + "VHiLimit", index);
        case Column::Status: return Indexed("lbl" + m + "VStatus", index);
        case Column::Unit: return Indexed(system ? "lblmv" : "lblv", index);
        }
        return {};
    }
    if (rowId < kVoltageRows + kTemperatureRows) {
        const int index = rowId - kVoltageRows;
        switch (column) {
        case Column::Name: return Indexed("lblTempName", index);
        case Column::LowBound: return Indexed("lblTLoBound", index);
        case Column::Slider: return Indexed("sldTemperature", index);
        case Column::HighBound: return Indexed("lblTHiBound", index);
        case Column::HighLimit: return Indexed("lblTHiLimit", index);
        case Column::HighSpin: return Indexed("updTHiLimit", index);
        case Column::Status: return Indexed("lblTStatus", index);
        case Column::Unit: return Indexed("lblTem", index);
        default: return {};
        }
    }
    if (rowId < kPanelRows) {
        const int index = rowId - kVoltageRows - kTemperatureRows;
        switch (column) {
        case Column::Name: return Indexed("lblFanName", index);
        case Column::LowSpin: return Indexed("updFLoLimit", index);
        case Column::LowLimit: return Indexed("lblFLoLimit", index);
        case Column::Slider: return Indexed("prbFanSpeed", index);
        case Column::Status: return Indexed("lblFStatus", index);
        case Column::Unit: return Indexed("lblrpm", index);
        default: return {};
        }
    }
    return {};
}

}  // namespace

std::string ControlName(int id) {
    static const char *const kFrames[3] = {"FrameCPU1", "FrameCPU2", "FrameSystem"};
    for (int f = 0; f < 3; ++f)
        if (id == kFrameIds[f]) return kFrames[f];
    static const char *const kHeadings[3] = {"lblLowLimitHead", "lblHighLimitHead", "lblStatusHead"};
    for (int set = 0; set < 4; ++set)
        for (int k = 0; k < 3; ++k)
            if (id == HeadingId(set, k)) return Indexed(kHeadings[k], set);
    switch (id) {
    case kWarningListId: return "WarningList";
    case kLampIds[0]: return "WarnCmd_0";
    case kLampIds[1]: return "WarnCmd_1";
    case kWarningBarId: return "Frame1";
    case kWarnLineId: return "WarnLine";
    case kMessageBarId: return "MessageBar";
    default: break;
    }
    if (id >= kRowControlBase && id < kRowControlBase + kPanelRows * kRowStride) {
        const int offset = id - kRowControlBase;
        const int column = offset % kRowStride;
        if (column < kColumns) return RowControlName(offset / kRowStride, static_cast<Column>(column));
    }
    return {};
}

}  // namespace corvmon::win32
