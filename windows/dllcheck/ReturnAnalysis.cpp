/*
 * Walks the machine code of one function and collects how its paths end. Each run of instructions
 * is decoded one by one; targets of jumps and branches go onto a pending stack, and the walk takes
 * them up until the stack is empty or the budget is spent. A set of visited addresses keeps loops
 * and shared tails from being decoded twice. Whatever cuts a path short sets a flag in the
 * summary, so the caller can tell a full answer from a partial one.
 */
#include "ReturnAnalysis.h"

#include <unordered_set>
#include <vector>

#include "X86Decoder.h"

namespace dllcheck {

namespace {

// Far more than any exported function of a driver library needs; it only
// bounds the time a hostile file can cost.
constexpr std::size_t InstructionBudget = 200000;

// The span's size goes to the decoder, so an instruction cut off by the end of the code gives
// nothing instead of being read past it.
std::optional<Instruction> decodeAt(const PeImage &image, std::uint32_t rva)
{
    const std::optional<PeImage::Span> code = image.bytesAt(rva, true);
    if (!code)
        return std::nullopt;
    return decodeX86(code->data, code->size);
}

// The address a jump leads to, or nothing when it leaves the 32-bit space.
std::optional<std::uint32_t> targetOf(std::uint32_t rva, const Instruction &instruction)
{
    // The displacement counts from the end of the jump, and 64 bits keep the sum from wrapping. A
    // 2-byte jump at 0x1000 with displacement -2 leads to 0x1000, itself.
    const std::int64_t target = std::int64_t{rva} + static_cast<std::int64_t>(instruction.length)
        + instruction.displacement;
    if (target < 0 || target > 0xFFFFFFFFLL)
        return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

// Serves for one run: the summary, visited set and count are not reset. It holds the image by
// reference, so the image must outlive it.
class Walk
{
public:
    explicit Walk(const PeImage &image) : m_image(image) {}

    ReturnSummary run(std::uint32_t entryRva)
    {
        if (!m_image.bytesAt(entryRva, true)) {
            m_summary.entryInCode = false;
            return m_summary;
        }
        const std::optional<Instruction> first = decodeAt(m_image, entryRva);
        // Tested before the walk, so a thunk's target is not followed. An unreadable first
        // instruction passes this test and is recorded by followFrom.
        if (first && (first->flow == Flow::Jump || first->flow == Flow::IndirectJump)) {
            m_summary.onlyJumpsElsewhere = true;
            return m_summary;
        }
        m_pending.push_back(entryRva);
        while (!m_pending.empty()) {
            const std::uint32_t rva = m_pending.back();
            m_pending.pop_back();
            followFrom(rva);
            if (m_summary.tooLarge)
                break;
        }
        return m_summary;
    }

private:
    const PeImage &m_image;
    ReturnSummary m_summary;
    std::vector<std::uint32_t> m_pending;
    std::unordered_set<std::uint32_t> m_seen;
    std::size_t m_decoded = 0;

    void queue(std::optional<std::uint32_t> rva)
    {
        // A missing target and one outside the code count alike. An address can still be queued
        // twice before its first visit; followFrom then drops the second.
        if (!rva || !m_image.bytesAt(*rva, true))
            m_summary.leftTheCode = true;
        else if (m_seen.count(*rva) == 0)
            m_pending.push_back(*rva);
    }

    // Follows one straight run of instructions until it returns, stops or jumps.
    void followFrom(std::uint32_t rva)
    {
        // insert reports false for an address already visited, which ends the run where it loops
        // back or joins another path.
        while (m_seen.insert(rva).second) {
            if (++m_decoded > InstructionBudget) {
                m_summary.tooLarge = true;
                return;
            }
            const std::optional<Instruction> instruction = decodeAt(m_image, rva);
            if (!instruction) {
                m_summary.unreadableCode = true;
                return;
            }
            // Checked before the cast below, which would otherwise wrap to a low address:
            // 0xFFFFFFFE plus 2 no longer fits in 32 bits.
            if (std::uint64_t{rva} + instruction->length > 0xFFFFFFFFu) {
                m_summary.leftTheCode = true;
                return;
            }
            const std::uint32_t next = rva + static_cast<std::uint32_t>(instruction->length);
            switch (instruction->flow) {
            case Flow::Return:
                m_summary.popBytes.insert(instruction->popBytes);
                return;
            case Flow::Stop:
                return;
            case Flow::IndirectJump:
                m_summary.unfollowedJumps = true;
                return;
            case Flow::Jump:
                queue(targetOf(rva, *instruction));
                return;
            case Flow::Branch:
                queue(targetOf(rva, *instruction));
                break;
            // The callee's ret comes back here and not to this function's caller, so its code says
            // nothing about this function.
            case Flow::Call:
            case Flow::Next:
                break;
            }
            if (!m_image.bytesAt(next, true)) {
                m_summary.leftTheCode = true;
                return;
            }
            rva = next;
        }
    }
};

} // namespace

ReturnSummary summariseReturns(const PeImage &image, std::uint32_t entryRva)
{
    return Walk(image).run(entryRva);
}

} // namespace dllcheck
