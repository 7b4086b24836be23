#pragma once

// The devices' non-volatile memory in the store file (KVSIM_STORE_FILE),
// held by one process at a time, as a USB device is opened by one host at a
// time: the first OpenDevice of a process takes the lock "<target>.lock"
// beside the file the path ends at, and its last CloseDevice (or its end)
// gives it up. Another process's OpenDevice meanwhile answers DeviceBusy;
// a lock path that is not a regular file, or a store file with more than
// one name, StoreUnusable. A process that takes the lock reads the file
// again when another process stored in it since, so that its next
// StorePara cannot write back settings older than the file's.

#include <optional>
#include <string>

#include "FileLock.h"
#include "Model.h"
#include "Trace.h"

namespace kvsim {

class DeviceMemory
{
public:
    DeviceMemory(std::string path, int devices, int channels, Trace trace);

    // The settings the devices start from: the file's, or factory settings
    // when it is missing or unusable (the trace says why).
    AllSettings load();
    // Takes the lock for this process. "changed" gets the file's settings
    // when another process stored since this one last read or wrote it.
    Outcome take(std::optional<AllSettings> &changed);
    void giveBack();
    bool persist(const AllSettings &stored, std::string &why);

private:
    // Takes the lock, or says why the devices stay closed; a folder that
    // takes no store opens them without it.
    Outcome lock();
    AllSettings decoded(const std::string &content, bool readable, const std::string &why) const;

    std::string m_path;
    int m_devices;
    int m_channels;
    Trace m_trace;  // a copy: the engine that made this may move
    FileLock m_lock;
    // The file as this process last read or wrote it; empty when unreadable.
    std::string m_known;
};

}
