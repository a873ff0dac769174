// libFuzzer target: arbitrary bytes as a session's input buffer, taken apart frame by frame by the codec.
#include "protocol/zu_event.h"

#include <event2/buffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The session listener refuses larger frames before decoding them.
constexpr uint32_t max_frame = 1U << 20;

// Encodes a decoded request again where the request and its encoder share a block layout (the DISCOVER
// and AUTHORIZE encoders take response blocks).
void encode_again(const zu_event &event)
{
    if (event.type == DISCOVER || event.type == AUTHORIZE) {
        return;
    }
    char *frame = nullptr;
    if (zu_serialize_event(&event, &frame) < 13) {
        abort();
    }
    free(frame);
}

// Decodes the frame at the front of the buffer as the listeners do and drops what is left of it.
// False when no complete frame is buffered.
bool take_frame(evbuffer *buffer)
{
    zu_package_sizes sizes{};
    zu_get_package_size(buffer, &sizes);
    const size_t buffered = evbuffer_get_length(buffer);
    if (buffered < 8 || sizes.package_size < 4 || sizes.package_size > max_frame ||
        buffered < size_t{sizes.package_size} + 4) {
        return false;
    }
    evbuffer_drain(buffer, 8);
    zu_event event{};
    if (zu_parse_event(buffer, &event, &sizes) == 0) {
        encode_again(event);
        zu_free_event_param(&event);
        zu_free_event_param(&event);
    }
    const size_t consumed = buffered - 8 - evbuffer_get_length(buffer);
    if (consumed > sizes.package_size - 4) {
        abort(); // the codec took bytes of the next frame
    }
    evbuffer_drain(buffer, sizes.package_size - 4 - consumed);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<evbuffer, decltype(&evbuffer_free)> buffer(evbuffer_new(), evbuffer_free);
    evbuffer_add(buffer.get(), data, size);
    while (take_frame(buffer.get())) {
    }
    return 0;
}
