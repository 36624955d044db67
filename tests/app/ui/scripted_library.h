// A scripted stand-in of the sensor library for the window tests: it
// answers the readings the test sets, records each call with its thread,
// and notices calls that overlap.
#pragma once

#include <QList>
#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

#include "core/sensor_library.h"
#include "core/startup.h"

namespace paneltest {

class ScriptedLibrary : public corvmon::SensorLibrary {
public:
    std::mutex mutex;
    std::array<float, 7> volts{2.0f, 2.0f, 3.3f, 5.0f, 12.0f, -12.0f, 1.5f};
    std::array<std::int32_t, 2> fans{4500, 4000};
    std::array<float, 2> celsius{42.0f, 38.0f};
    QStringList log;
    QList<QThread *> threads;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::function<void()> onFanQuery;  // runs inside each fan query
    QString helpFile, helpDir;
    std::atomic<std::int32_t> shutdownResult{1};

    struct Call {
        explicit Call(ScriptedLibrary &lib, const QString &what) : lib_(lib) {
            if (lib_.inside.fetch_add(1) != 0) lib_.overlapped = true;
            std::lock_guard<std::mutex> hold(lib_.mutex);
            lib_.log << what;
            lib_.threads << QThread::currentThread();
        }
        ~Call() { lib_.inside.fetch_sub(1); }
        ScriptedLibrary &lib_;
    };

    std::int32_t OpenDevFile() override {
        Call call(*this, "Open");
        return 1;
    }
    std::int32_t InitialB(HardwareInfoB *) override {
        Call call(*this, "Initial");
        return 1;
    }
    std::int32_t GetErrorCode() override { return 0; }
    float QueryVoltage(std::int32_t mask) override {
        Call call(*this, QString("V%1").arg(mask));
        std::lock_guard<std::mutex> hold(mutex);
        for (std::size_t i = 0; i < corvmon::VoltMask.size(); ++i)
            if (corvmon::VoltMask[i] == mask) return volts[i];
        return -1.0f;
    }
    std::int32_t QueryTemperature(std::int32_t mask, float *c, float *f) override {
        Call call(*this, QString("T%1").arg(mask));
        std::lock_guard<std::mutex> hold(mutex);
        const float value = mask == corvmon::TempMask[0] ? celsius[0] : celsius[1];
        *c = value;
        *f = static_cast<float>(value * 9.0 / 5.0 + 32.0);
        return 1;
    }
    std::int32_t QueryFanSpeed(std::int32_t mask) override {
        Call call(*this, QString("F%1").arg(mask));
        if (onFanQuery) onFanQuery();
        std::lock_guard<std::mutex> hold(mutex);
        return mask == corvmon::FanMask[0] ? fans[0] : fans[1];
    }
    std::int32_t CloseDevFile() override {
        Call call(*this, "Close");
        return 1;
    }
    std::int32_t ViewHTMLFile(const char *file, const char *directory) override {
        Call call(*this, "Help");
        std::lock_guard<std::mutex> hold(mutex);
        helpFile = file;
        helpDir = directory;
        return 1;
    }
    // Never the machine's: records the request and answers `shutdownResult`.
    std::int32_t ShutdownSystem() override {
        Call call(*this, "Shutdown");
        return shutdownResult;
    }

    void SetVolts(int channel, float v) {
        std::lock_guard<std::mutex> hold(mutex);
        volts[static_cast<std::size_t>(channel)] = v;
    }
    void SetFan(int fan, std::int32_t rpm) {
        std::lock_guard<std::mutex> hold(mutex);
        fans[static_cast<std::size_t>(fan)] = rpm;
    }
    void SetCelsius(int row, float c) {
        std::lock_guard<std::mutex> hold(mutex);
        celsius[static_cast<std::size_t>(row)] = c;
    }
};

}  // namespace paneltest
