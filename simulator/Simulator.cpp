// The library's 15 exports: each one hands its call to the device model, or
// to the real library when pass-through is configured, with a way to
// describe it for the trace. Calls are serialised by one mutex, which a
// forwarded call takes only before and after the real library's call
// (dispatch); the program calls from one thread only.

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>

#include "Config.h"
#include "DeviceMemory.h"
#include "Dllinterface.h"
#include "DriverCall.h"
#include "Model.h"
#include "PassThrough.h"
#include "Trace.h"

namespace kvsim {

namespace {

// Everything the exports share, built once by makeEngine. After that exactly one of "real" and
// "model" is set: "real" when a pass-through library is configured, even if it failed to load,
// otherwise "model". Members are destroyed in reverse order, so "memory" must stay above "model",
// whose functions refer to it.
struct Engine
{
    Config config;
    Trace trace{false};
    std::unique_ptr<PassThrough> real;
    std::unique_ptr<DeviceMemory> memory;
    std::unique_ptr<Model> model;
};

// Builds the device model from engine.config. Fills engine.memory only when a store file is
// configured, so the engine has to outlive the model it gets back.
std::unique_ptr<Model> makeModel(Engine &engine)
{
    const Config &config = engine.config;
    std::vector<DeviceIdentity> identities;
    for (int i = 0; i < config.devices; ++i)
        identities.push_back({derivedSerial(config.serial, i), config.moduleType});
    // With no store file the stored settings start at factory values, and the empty Memory keeps
    // what StorePara stores within this process.
    if (config.storeFile.empty()) {
        const AllSettings factory = Model::factorySettings(config.devices, config.channels);
        return std::make_unique<Model>(identities, config.channels, factory, Model::Memory{});
    }
    // The DeviceMemory must exist before the functions below capture it. They hold a reference to
    // the object on the heap, not to the unique_ptr, so it stays valid when the Engine itself is
    // moved.
    engine.memory = std::make_unique<DeviceMemory>(config.storeFile, config.devices, config.channels, engine.trace);
    DeviceMemory &memory = *engine.memory;
    Model::Memory kept{
        [&memory](const AllSettings &stored, std::string &why) { return memory.persist(stored, why); },
        [&memory](std::optional<AllSettings> &changed) { return memory.take(changed); },
        [&memory] { memory.giveBack(); }};
    // load() supplies the settings the model starts with; later changes by other processes come in
    // through take() at OpenDevice.
    return std::make_unique<Model>(identities, config.channels, memory.load(), std::move(kept));
}

// The order matters: the configuration decides whether the trace is on, and the notes gathered
// while reading it can be written only once that trace exists.
Engine makeEngine()
{
    Engine engine;
    engine.config = readProcessConfig();
    engine.trace = Trace(engine.config.trace);
    // With the trace off, the loop below would leave no sign of the invalid trace value, so its
    // note goes out regardless. With the trace on, the loop writes it and this would repeat it.
    // front() needs notes to be non-empty whenever traceValueInvalid is set.
    if (engine.config.traceValueInvalid && !engine.config.trace)
        Trace::alwaysNote(engine.config.notes.front());
    for (const std::string &note : engine.config.notes)
        engine.trace.note(note);
#if !defined(KVSIM_AS_REAL_DEVICE)
    // A PassThrough that failed to load is kept all the same: dispatch sees it and answers
    // RealUnavailable instead of quietly simulating. The early return leaves the model null.
    if (!engine.config.realLibrary.empty()) {
        engine.real = std::make_unique<PassThrough>(engine.config.realLibrary);
        if (engine.real->available())
            engine.trace.note("passing every call to \"" + engine.config.realLibrary + "\"");
        else
            engine.trace.note("pass-through unavailable: " + engine.real->failure() + "; every call returns " +
                              std::to_string(RealUnavailable));
        return engine;
    }
#endif
    engine.model = makeModel(engine);
    return engine;
}

// The engine is built by the first exported call, not while the library is being loaded, so
// reading the configuration and loading the real library stay out of the loader's own work.
// dispatch calls this with the mutex held.
Engine &engine()
{
    static Engine instance = makeEngine();
    return instance;
}

// A function-local static, so the mutex exists at first use whatever order other static objects
// are initialised in.
std::mutex &callMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The default for calls that leave nothing in the caller's memory: their trace line shows the
// result alone.
std::string noOutput(std::int32_t) { return {}; }

// A call of the real library as it came back: plain values only.
struct Forwarded
{
    const char *name;
    kvusb::CallReport report;
};

// The notes about a call of the real library: once per function what the
// library showed of its convention (32-bit Windows), and a call that faulted
// or took other bytes off the stack than its arguments'. Returns whether its
// result can be trusted.
bool noteRealCall(const char *name, const kvusb::CallReport &report, std::vector<std::string> &notes)
{
    const std::string real = std::string("real ") + name;
    // Checked before anything else, since a call that faulted never returned a result to judge.
    if (report.faulted()) {
        notes.push_back(real + " faulted: " + kvusb::faultText(report, kvusb::faultingModuleName(report)));
        return false;
    }
    // Where removed bytes are not measured there is nothing to compare, so a call that did not
    // fault is accepted.
    if (!kvusb::MeasuresRemovedBytes)
        return true;
    // The count shows a mismatch in the argument list: SetMode's three 32-bit values, for
    // instance, take 12 bytes, so a function that removed 8 was built for other parameters and its
    // result is rejected.
    if (!report.fits()) {
        notes.push_back(real + " removed " + std::to_string(report.removedBytes) +
                        " bytes of arguments; the simulator passes " + std::to_string(report.passedBytes));
        return false;
    }
    // Lives as long as the process and is guarded by callMutex. insert().second is true only for a
    // name's first entry, and rejected calls return above, so they do not use up the one note.
    static std::set<std::string> shown;
    if (shown.insert(name).second)
        notes.push_back(real + " is " + report.conventionShown());
    return true;
}

// Calls a function of the real library through kvusb::call, which on 32-bit
// Windows fits its convention whichever it is.
template <typename... Params, typename... Args>
Forwarded forward(const char *name, std::int32_t (*function)(Params...), Args... args)
{
    return {name, kvusb::call(function, args...)};
}

// The real library's API when calls are forwarded to it, else null. Under
// the call mutex, a forwarded call's trace line is started: the line is
// written before the call, so that a crash inside the real library leaves
// the line of the call that crashed.
template <typename Describe>
const RealApi *startForwarding(const Describe &describe)
{
    std::lock_guard<std::mutex> lock(callMutex());
    Engine &current = engine();
    if (!current.real || !current.real->available())
        return nullptr;
    if (current.trace.enabled())
        current.trace.lineStart("real " + describe().signature());
    return &current.real->api();
}

// Completes the forwarded call's line and writes its notes, under the call
// mutex; an untrustworthy call is answered with RealUnavailable.
template <typename Describe, typename Output>
std::int32_t finishForwarding(const Describe &describe, const Forwarded &forwarded, Output output)
{
    std::lock_guard<std::mutex> lock(callMutex());
    Engine &current = engine();
    std::vector<std::string> notes;
    const std::int32_t result =
        noteRealCall(forwarded.name, forwarded.report, notes) ? forwarded.report.result : RealUnavailable;
    if (current.trace.enabled()) {
        const Call call = describe();
        current.trace.lineEnd(call.answered(result, output(result)).substr(call.signature().size()));
    }
    for (const std::string &note : notes)
        current.trace.note(note);
    return result;
}

// A call on the model, or the answer of a pass-through that cannot be used,
// traced in one line, all under the call mutex.
template <typename Describe, typename OnModel, typename Output>
std::int32_t answerHere(const Describe &describe, OnModel onModel, Output output)
{
    std::lock_guard<std::mutex> lock(callMutex());
    Engine &current = engine();
    Outcome outcome;
    if (current.real) {
        outcome.result = RealUnavailable;
    } else {
        if (current.config.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(current.config.delayMs));
        outcome = onModel(*current.model);
    }
    if (current.trace.enabled())
        current.trace.line((current.real ? "real " : "") +
                           describe().answered(outcome.result, output(outcome.result), outcome.detail));
    return outcome.result;
}

// Runs a call on the model or the real library and traces it; describe
// makes the call's text, output describes what the call left behind, given
// its result. A fault inside the real library on Linux jumps from there
// straight back to the program's fault guard, past this frame and the
// export's: so a forwarded call is made with no lock held and nothing alive
// in these frames that has a destructor to run, as no destructor runs on
// that way out. The call mutex is taken before and after the call instead,
// and the trace line of a call that faulted stays open.
template <typename Describe, typename OnModel, typename OnReal, typename Output = std::string (*)(std::int32_t)>
std::int32_t dispatch(Describe describe, OnModel onModel, OnReal onReal, Output output = noOutput)
{
    static_assert(std::is_trivially_destructible_v<Describe> && std::is_trivially_destructible_v<OnReal>
                      && std::is_trivially_destructible_v<Output>,
                  "alive across a forwarded call, which a fault leaves without running destructors");
    static_assert(std::is_trivially_destructible_v<Forwarded>);
    const RealApi *real = startForwarding(describe);
    if (real == nullptr)
        return answerHere(describe, onModel, output);
    const Forwarded forwarded = onReal(*real);
    return finishForwarding(describe, forwarded, output);
}

}

}

using namespace kvsim;

extern "C" {

std::int32_t KVUSB_CALL KVUSB_LEDDriverInitDevices(void)
{
    return dispatch(
        [&] { return describeCall("InitDevices"); }, [](Model &model) { return model.initDevices(); },
        [](const RealApi &api) { return forward("InitDevices", api.KVUSB_LEDDriverInitDevices); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverOpenDevice(std::int32_t deviceIndex)
{
    return dispatch(
        [&] { return describeCall("OpenDevice", deviceIndex); },
        [&](Model &model) { return model.openDevice(deviceIndex); },
        [&](const RealApi &api) { return forward("OpenDevice", api.KVUSB_LEDDriverOpenDevice, deviceIndex); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverCloseDevice(std::int32_t handle)
{
    return dispatch(
        [&] { return describeCall("CloseDevice", handle); }, [&](Model &model) { return model.closeDevice(handle); },
        [&](const RealApi &api) { return forward("CloseDevice", api.KVUSB_LEDDriverCloseDevice, handle); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSerialNumber(std::int32_t handle, char *buffer, std::int32_t bufferSize)
{
    return dispatch(
        [&] { return describeCall("SerialNumber", handle, buffer, bufferSize); },
        [&](Model &model) { return model.serialNumber(handle, buffer, bufferSize); },
        [&](const RealApi &api) {
            return forward("SerialNumber", api.KVUSB_LEDDriverSerialNumber, handle, buffer, bufferSize);
        },
        [&](std::int32_t result) { return serialOutput(result, buffer, bufferSize); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(std::int32_t handle)
{
    return dispatch(
        [&] { return describeCall("DeviceChannels", handle); },
        [&](Model &model) { return model.deviceChannels(handle); },
        [&](const RealApi &api) { return forward("DeviceChannels", api.KVUSB_LEDDriverDeviceChannels, handle); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceModuleType(std::int32_t handle)
{
    return dispatch(
        [&] { return describeCall("DeviceModuleType", handle); },
        [&](Model &model) { return model.moduleType(handle); },
        [&](const RealApi &api) { return forward("DeviceModuleType", api.KVUSB_LEDDriverDeviceModuleType, handle); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(std::int32_t handle, std::int32_t channel, std::int32_t mode)
{
    return dispatch(
        [&] { return describeCall("SetMode", handle, channel, mode); },
        [&](Model &model) { return model.setMode(handle, channel, mode); },
        [&](const RealApi &api) { return forward("SetMode", api.KVUSB_LEDDriverSetMode, handle, channel, mode); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalPara(std::int32_t handle, std::int32_t channel,
                                                     const TChannelParams *params)
{
    return dispatch(
        [&] { return describeCall("SetNormalPara", handle, channel, params); },
        [&](Model &model) { return model.setNormalPara(handle, channel, params); },
        [&](const RealApi &api) {
            return forward("SetNormalPara", api.KVUSB_LEDDriverSetNormalPara, handle, channel, params);
        });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalCurrent(std::int32_t handle, std::int32_t channel,
                                                        std::int32_t current)
{
    return dispatch(
        [&] { return describeCall("SetNormalCurrent", handle, channel, current); },
        [&](Model &model) { return model.setNormalCurrent(handle, channel, current); },
        [&](const RealApi &api) {
            return forward("SetNormalCurrent", api.KVUSB_LEDDriverSetNormalCurrent, handle, channel, current);
        });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetStrobePara(std::int32_t handle, std::int32_t channel,
                                                     const TChannelParams *params)
{
    return dispatch(
        [&] { return describeCall("SetStrobePara", handle, channel, params); },
        [&](Model &model) { return model.setStrobePara(handle, channel, params); },
        [&](const RealApi &api) {
            return forward("SetStrobePara", api.KVUSB_LEDDriverSetStrobePara, handle, channel, params);
        });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetTriggerPara(std::int32_t handle, std::int32_t channel,
                                                      const TChannelParams *params)
{
    return dispatch(
        [&] { return describeCall("SetTriggerPara", handle, channel, params); },
        [&](Model &model) { return model.setTriggerPara(handle, channel, params); },
        [&](const RealApi &api) {
            return forward("SetTriggerPara", api.KVUSB_LEDDriverSetTriggerPara, handle, channel, params);
        });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverResetDevice(std::int32_t handle)
{
    return dispatch(
        [&] { return describeCall("ResetDevice", handle); }, [&](Model &model) { return model.resetDevice(handle); },
        [&](const RealApi &api) { return forward("ResetDevice", api.KVUSB_LEDDriverResetDevice, handle); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverStorePara(std::int32_t handle)
{
    return dispatch(
        [&] { return describeCall("StorePara", handle); }, [&](Model &model) { return model.storePara(handle); },
        [&](const RealApi &api) { return forward("StorePara", api.KVUSB_LEDDriverStorePara, handle); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverRestoreDefault(std::int32_t handle)
{
    return dispatch(
        [&] { return describeCall("RestoreDefault", handle); },
        [&](Model &model) { return model.restoreDefault(handle); },
        [&](const RealApi &api) { return forward("RestoreDefault", api.KVUSB_LEDDriverRestoreDefault, handle); });
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverGetLoadVoltage(std::int32_t handle, std::int32_t channel)
{
    return dispatch(
        [&] { return describeCall("GetLoadVoltage", handle, channel); },
        [&](Model &model) { return model.loadVoltage(handle, channel); },
        [&](const RealApi &api) {
            return forward("GetLoadVoltage", api.KVUSB_LEDDriverGetLoadVoltage, handle, channel);
        });
}

}
