#include "take_frame_target.h"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "ipc.h"
#include "random_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

TakeFrameTally tally;

struct Input {
    const uint8_t* data;
    size_t size;
};

void check(bool ok, const Input& in, const char* rule) {
    if (!ok) fuzz::broken({in.data, in.size}, rule);
}

// Chunk sizes come from the input itself, so every input replays the same way.
struct Chunker {
    uint64_t state;
    size_t next(size_t left) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const size_t limit = (state >> 60) < 4 ? 1 : 1 + static_cast<size_t>((state >> 33) % 64);
        return limit < left ? limit : left;
    }
};

uint64_t fnv1a(const Input& in) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < in.size; ++i) h = (h ^ in.data[i]) * 0x100000001b3ULL;
    return h;
}

// Takes frames the way the pipe code does, recording each outcome. With `stop_at_empty`, a frame
// without member ends the pass as in the programs' extraction loop.
class Stream {
public:
    explicit Stream(const Input& in) : in_(in) {}

    // Bytes that come after a frame too large are never looked at: the programs end the
    // connection there.
    void feed(const uint8_t* bytes, size_t n) {
        if (ended_) return;
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        fed_ += n;
    }

    void take_all(bool stop_at_empty) {
        while (!ended_) {
            const Bytes before = buffer_;
            const ipc::Taken taken = ipc::take_frame(buffer_);
            check(buffer_.size() <= fed_ - consumed_, in_, "the buffer grew beyond the input fed");
            if (std::holds_alternative<ipc::NeedMore>(taken)) {
                check(buffer_ == before, in_, "NeedMore changed the buffer");
                // What waits is one frame within the bound, or a length prefix of at most 10 bytes.
                check(buffer_.size() < ipc::kMaxFrameSize + 10, in_, "waited for a frame beyond the bound");
                return;
            }
            check(buffer_.size() < before.size(), in_, "a frame was reported but nothing removed");
            check(std::equal(buffer_.begin(), buffer_.end(), before.end() - static_cast<std::ptrdiff_t>(buffer_.size())),
                  in_, "the bytes after the frame changed");
            const size_t removed = before.size() - buffer_.size();
            consumed_ += removed;
            if (const auto* e = std::get_if<ipc::Error>(&taken)) {
                ++tally.errors;
                const std::string& text = e->report.message();
                outcomes_.push_back("E " + text);
                if (text.rfind("frame too large: ", 0) == 0) {
                    ++tally.too_large;
                    check(buffer_.empty(), in_, "a frame too large left bytes behind");
                    ended_ = true;
                    return;
                }
                check(text.rfind("failed to decode Protobuf message: ", 0) == 0, in_, "error text lacks its head");
                continue;
            }
            const ipc::Ipc& ipc = std::get<ipc::Frame>(taken).ipc;
            check_round_trip(ipc, removed);
            outcomes_.push_back("F " + ipc::text_form(ipc));
            ++tally.frames;
            if (!ipc.message) {
                ++tally.frames_without_member;
                if (stop_at_empty) return;
            }
        }
    }

    const std::vector<std::string>& outcomes() const { return outcomes_; }
    bool drained() const { return consumed_ + buffer_.size() == fed_; }

private:
    // A decoded message encodes to a frame no longer than the one it came from, and that
    // frame decodes to the same message.
    void check_round_trip(const ipc::Ipc& ipc, size_t original_size) {
        Bytes again = ipc::encode_frame(ipc);
        check(again.size() <= original_size, in_, "re-encoding made the frame longer");
        const ipc::Taken taken = ipc::take_frame(again);
        const auto* frame = std::get_if<ipc::Frame>(&taken);
        check(frame != nullptr && frame->ipc == ipc && again.empty(), in_, "re-encoded frame does not decode back");
    }

    Input in_;
    bool ended_ = false;
    Bytes buffer_;
    size_t fed_ = 0;
    size_t consumed_ = 0;
    std::vector<std::string> outcomes_;
};

}  // namespace

const TakeFrameTally& take_frame_tally() { return tally; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input in{data, size};

    Stream chunked(in);
    Chunker chunker{fnv1a(in)};
    for (size_t at = 0; at < size;) {
        const size_t n = chunker.next(size - at);
        chunked.feed(data + at, n);
        at += n;
        chunked.take_all(true);
    }
    chunked.take_all(false);

    // Where the reads happen to end must not change what is taken.
    Stream whole(in);
    whole.feed(data, size);
    whole.take_all(false);
    check(chunked.outcomes() == whole.outcomes(), in, "the outcome depends on how the bytes arrived");
    check(chunked.drained() && whole.drained(), in, "bytes were lost or invented");
    return 0;
}
