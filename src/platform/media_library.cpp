#include "platform/media_library.h"

#include <dlfcn.h>

namespace bitrate {
namespace {

// A name of libavutil or libavcodec is found through the handle too: a lookup by handle
// searches the libraries the opened one depends on.
template <typename Pointer>
bool found(void* library, const char* name, Pointer& pointer) {
    pointer = reinterpret_cast<Pointer>(dlsym(library, name));
    return pointer != nullptr;
}

bool foundAll(void* handle, MediaLibrary& l) {
    return found(handle, "avformat_alloc_context", l.allocateFormat) &&
           found(handle, "av_find_input_format", l.findFormat) &&
           found(handle, "avformat_open_input", l.openInput) &&
           found(handle, "avformat_find_stream_info", l.findStreamInfo) &&
           found(handle, "avformat_close_input", l.closeInput) &&
           found(handle, "av_read_frame", l.readPacket) &&
           found(handle, "avio_alloc_context", l.allocateInput) &&
           found(handle, "avio_context_free", l.freeInput) &&
           found(handle, "av_packet_alloc", l.allocatePacket) &&
           found(handle, "av_packet_free", l.freePacket) &&
           found(handle, "av_packet_unref", l.unreferencePacket) &&
           found(handle, "av_dict_get", l.dictionaryEntry) &&
           found(handle, "av_dict_set", l.setDictionaryEntry) &&
           found(handle, "av_dict_free", l.freeDictionary) &&
           found(handle, "av_malloc", l.allocate) && found(handle, "av_free", l.release) &&
           found(handle, "av_strerror", l.errorText) &&
           found(handle, "av_log_set_level", l.setLogLevel) &&
           found(handle, "avcodec_get_name", l.codecName);
}

}  // namespace

bool openMediaLibrary(const char* path, const char* soname, MediaLibrary& library) {
    // First by the path the build found it at, which spares the loader its search, then by
    // its soname wherever the loader looks.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr || !foundAll(handle, library)) {
        if (handle != nullptr) dlclose(handle);
        library = {};
        return false;
    }
    // The library's own log lines would reach standard error beside the program's messages:
    // what went wrong is told in those alone.
    library.setLogLevel(AV_LOG_QUIET);
    return true;
}

const MediaLibrary* mediaLibrary() {
    static MediaLibrary library;
    static const bool opened =
        openMediaLibrary(BITRATE_AVFORMAT_PATH, BITRATE_AVFORMAT_SONAME, library);
    return opened ? &library : nullptr;
}

const char* mediaLibraryPackage() { return BITRATE_AVFORMAT_PACKAGE; }

}  // namespace bitrate
