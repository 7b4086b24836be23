// The guarded call (FaultGuard.h) and what is found out after a fault's jump.
// Built with -Werror=clobbered: nothing callTrapping keeps in a register may
// change between sigsetjmp and the jump back.

#include "FaultGuard.h"

#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

namespace kvusb {

namespace guard {

namespace {

thread_local Frame *activeFrame = nullptr;
volatile std::sig_atomic_t enabled = 0;

// The calling thread's stack, as its attributes give it; found at the
// thread's first guarded call, before any fault, as the main thread's are
// read from /proc.
struct StackBounds
{
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

thread_local StackBounds threadStack;

void noteThreadStack()
{
    if (threadStack.high != 0)
        return;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void *low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        threadStack.low = reinterpret_cast<std::uintptr_t>(low);
        threadStack.high = threadStack.low + size;
    }
    pthread_attr_destroy(&attributes);
}

// How far below the stack's lowest page a fault still counts as the stack
// running out: the kernel's guard gap below a growing stack is 1 MiB, a
// thread's guard page a page or more, and a function may reserve a large
// frame before it touches it.
constexpr std::uintptr_t StackGuardReach = 1u << 20;
// How far below the stack pointer a push or a new frame's first write lands.
constexpr std::uintptr_t StackPointerReach = 64u << 10;

bool isStackOverflow(const Frame &frame)
{
    if (frame.signalNumber != SIGSEGV)
        return false;
    const std::uintptr_t address = frame.address;
    const bool justBelowThePointer = address < frame.stackPointer && frame.stackPointer - address <= StackPointerReach;
    if (threadStack.high == 0)
        return justBelowThePointer;
    const bool inTheGuardRegion = address < threadStack.low + StackPointerReach
                                  && address + StackGuardReach >= threadStack.low;
    return inTheGuardRegion && (justBelowThePointer || address < threadStack.low);
}

struct ImageSearch
{
    std::uintptr_t address;
    const char *path = nullptr;
    std::uintptr_t base = 0;
    bool found = false;
    bool readable = false;
};

int findImage(dl_phdr_info *info, std::size_t, void *data)
{
    auto *search = static_cast<ImageSearch *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= start && search->address - start < segment.p_memsz) {
            search->found = true;
            search->path = info->dlpi_name;
            search->base = info->dlpi_addr;
            search->readable = (segment.p_flags & PF_R) != 0;
            return 1;
        }
    }
    return 0;
}

char programPath[PATH_MAX];

// The images loaded when the guard was switched on, first thing in main,
// before the driver library was bound: the program, the C library, the
// loader, the C++ runtime, Qt. An image loaded since (the driver library, a
// library it loads for itself, a real library the simulator forwards to) is
// the driver's side. Kept by base address in a fixed array, so that telling
// one from the other after a fault needs no heap. When the array cannot hold
// them all, which image is new is not known, and none counts as new: a fault
// outside the called function's own image then ends the program, the safe
// side.
constexpr int StartImageCapacity = 1024;
std::uintptr_t startImageBases[StartImageCapacity];
int startImageCount = 0;
bool startImagesComplete = false;

int noteStartImage(dl_phdr_info *info, std::size_t, void *)
{
    if (startImageCount == StartImageCapacity) {
        startImagesComplete = false;
        return 1;
    }
    startImageBases[startImageCount++] = info->dlpi_addr;
    return 0;
}

void noteStartImages()
{
    startImageCount = 0;
    startImagesComplete = true;
    dl_iterate_phdr(&noteStartImage, nullptr);
}

// The loader's count of images added so far, or UnknownLoads from a loader
// that does not give it.
constexpr unsigned long long UnknownLoads = ~0ull;

int readLoads(dl_phdr_info *info, std::size_t size, void *data)
{
    const bool given = size >= offsetof(dl_phdr_info, dlpi_adds) + sizeof info->dlpi_adds;
    *static_cast<unsigned long long *>(data) = given ? info->dlpi_adds : UnknownLoads;
    return 1;
}

unsigned long long imagesAddedSoFar()
{
    unsigned long long loads = UnknownLoads;
    dl_iterate_phdr(&readLoads, &loads);
    return loads;
}

// A library the call loaded (the simulator loads its real library at its
// first call) may have faulted in its constructor, with the loader's lock
// held and its loading unfinished: that is not told from a fault after it
// loaded, so an image loaded since start counts as the driver's side only
// when none was loaded during the call.
bool imageLoadedDuringTheCall(const Frame &frame)
{
    return frame.loadsAtCall == UnknownLoads || imagesAddedSoFar() != frame.loadsAtCall;
}

bool loadedSinceStart(std::uintptr_t base)
{
    if (!startImagesComplete)
        return false;
    for (int i = 0; i < startImageCount; ++i)
        if (startImageBases[i] == base)
            return false;
    return true;
}

// The loader names the program itself "": its file instead.
const char *imagePath(const ImageSearch &search)
{
    if (search.path != nullptr && *search.path != '\0')
        return search.path;
    return programPath[0] != '\0' ? programPath : "";
}

ImageSearch imageHolding(std::uintptr_t address)
{
    ImageSearch search{address};
    dl_iterate_phdr(&findImage, &search);
    return search;
}

// The word a call left at the stack pointer, its return address, when the
// call went to an address in no image (through a null pointer, say): the
// instruction that made it tells where the fault belongs.
std::uintptr_t callerOf(const Frame &frame, const ImageSearch &instructionImage)
{
    return instructionImage.found ? 0 : frame.returnAddress;
}

void describe(const Frame &frame, const void *function, LinuxFault &fault)
{
    fault.signalNumber = frame.signalNumber;
    fault.signalCode = frame.signalCode;
    fault.address = frame.address;
    fault.instruction = frame.instruction;
    fault.stackPointer = frame.stackPointer;
    fault.returnAddress = frame.returnAddress;
    fault.errorBits = frame.errorBits;
    fault.trapNumber = frame.trapNumber;
    fault.stackOverflow = isStackOverflow(frame);

    const ImageSearch library = imageHolding(reinterpret_cast<std::uintptr_t>(function));
    const ImageSearch instruction = imageHolding(frame.instruction);
    fault.libraryPath = library.found ? imagePath(library) : nullptr;
    fault.modulePath = instruction.found ? imagePath(instruction) : nullptr;
    if (instruction.found && instruction.readable)
        fault.instructionByte = *reinterpret_cast<const unsigned char *>(frame.instruction);
    std::uintptr_t faultingBase = instruction.base;
    bool inAnImage = instruction.found;
    if (const std::uintptr_t caller = callerOf(frame, instruction)) {
        const ImageSearch callerImage = imageHolding(caller);
        faultingBase = callerImage.base;
        inAnImage = callerImage.found;
    }
    const bool inTheCalledImage = library.found && faultingBase == library.base;
    const bool onTheDriversSide =
        inTheCalledImage || (loadedSinceStart(faultingBase) && !imageLoadedDuringTheCall(frame));
    fault.outsideLibrary = !inAnImage || !onTheDriversSide;
}

} // namespace

Frame *currentFrame() { return activeFrame; }

void enable()
{
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof programPath - 1);
    programPath[length > 0 ? length : 0] = '\0';
    noteThreadStack();
    noteStartImages();
    enabled = 1;
}

} // namespace guard

std::int32_t callTrapping(CallThunk thunk, const void *context, const void *function, LinuxFault *fault)
{
    if (!guard::enabled)
        return thunk(context);
    guard::noteThreadStack();
    guard::Frame frame;
    frame.loadsAtCall = guard::imagesAddedSoFar();
    guard::Frame *const outer = guard::activeFrame;
    if (sigsetjmp(frame.jump, 1) == 0) {
        guard::activeFrame = &frame;
        const std::int32_t result = thunk(context);
        guard::activeFrame = outer;
        return result;
    }
    guard::activeFrame = outer;
    guard::describe(frame, function, *fault);
    return 0;
}

} // namespace kvusb
