#include "DeviceMemory.h"

#include "Storage.h"

namespace kvsim {

DeviceMemory::DeviceMemory(std::string path, int devices, int channels, Trace trace)
    : m_path(std::move(path)), m_devices(devices), m_channels(channels), m_trace(trace)
{
}

// Falls back as a whole: content that cannot be decoded gives factory settings for all devices,
// not a mixture. "why" is used only when the file was unreadable.
AllSettings DeviceMemory::decoded(const std::string &content, bool readable, const std::string &why) const
{
    const AllSettings factory = Model::factorySettings(m_devices, m_channels);
    if (!readable) {
        m_trace.note("store file: " + why + "; factory settings");
        return factory;
    }
    std::string problem;
    const std::optional<AllSettings> stored = decodeStored(content, m_devices, m_channels, problem);
    if (!stored) {
        m_trace.note("store file \"" + m_path + "\" ignored: " + problem + "; factory settings");
        return factory;
    }
    m_trace.note("store file \"" + m_path + "\" loaded");
    return *stored;
}

AllSettings DeviceMemory::load()
{
    std::string why;
    const bool readable = readStoreFile(m_path, m_known, why);
    if (!readable)
        m_known.clear();
    return decoded(m_known, readable, why);
}

// The lock is beside the file the path ends at, so that every name of the
// file (a link to it, another path to its folder) reaches the same lock.
// The lock file is never renamed: StorePara renames a new store file into
// place, so the store file's own inode is no key.
Outcome DeviceMemory::lock()
{
    const std::string target = storeTarget(m_path);
    std::string why;
    switch (m_lock.take(target + ".lock", why)) {
    case FileLock::Taken::HeldElsewhere:
        return {DeviceBusy, "the devices of \"" + m_path + "\" are " + why};
    case FileLock::Taken::Unusable:
        return {StoreUnusable, "cannot lock the devices of \"" + m_path + "\": " + why};
    case FileLock::Taken::FolderUnwritable:
        // StorePara cannot write in that folder either, so nothing can be
        // stored over another process's settings.
        m_trace.note("store file lock: " + why + "; the devices are opened without it");
        return {};
    case FileLock::Taken::Yes:
        break;
    }
    // A hard link is another name that would reach another lock.
    const int links = hardLinkCount(target);
    if (links > 1) {
        m_lock.release();
        return {StoreUnusable, "\"" + target + "\" has " + std::to_string(links) +
                                   " hard links; another name of it would not reach its lock"};
    }
    return {};
}

Outcome DeviceMemory::take(std::optional<AllSettings> &changed)
{
    const Outcome locked = lock();
    if (locked.result != Ok || !m_lock.held())
        return locked;
    for (const std::string &stale : removeStaleTemporaries(m_path))
        m_trace.note("store file: removed \"" + stale + "\", left by a process that ended while storing");
    std::string content;
    std::string why;
    const bool readable = readStoreFile(m_path, content, why);
    if (!readable)
        content.clear();
    if (content != m_known) {
        m_trace.note("store file \"" + m_path + "\" changed since this process read it; the devices start from it");
        m_known = content;
        changed = decoded(content, readable, why);
    }
    return {};
}

void DeviceMemory::giveBack()
{
    m_lock.release();
}

bool DeviceMemory::persist(const AllSettings &stored, std::string &why)
{
    const std::string content = encodeStored(stored);
    if (!writeFileAtomically(m_path, content, why))
        return false;
    // Updated only after a successful write; otherwise the next take() would mistake this
    // process's own text for another's.
    m_known = content;
    return true;
}

}
