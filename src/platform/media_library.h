#pragma once
// FFmpeg's demuxing library (libavformat, with the libavutil and libavcodec it brings),
// opened by its soname the first time a media file is read, so that a run that reads none
// loads nothing more. Every call the probe makes goes through this table, so that a test
// can stand in for any of them. Only the probe and its tests include this header.
extern "C" {
#include <libavformat/avformat.h>
}

namespace bitrate {

struct MediaLibrary {
    decltype(&::avformat_alloc_context) allocateFormat = nullptr;
    decltype(&::av_find_input_format) findFormat = nullptr;
    decltype(&::avformat_open_input) openInput = nullptr;
    decltype(&::avformat_find_stream_info) findStreamInfo = nullptr;
    decltype(&::avformat_close_input) closeInput = nullptr;
    decltype(&::av_read_frame) readPacket = nullptr;
    decltype(&::avio_alloc_context) allocateInput = nullptr;
    decltype(&::avio_context_free) freeInput = nullptr;
    decltype(&::av_packet_alloc) allocatePacket = nullptr;
    decltype(&::av_packet_free) freePacket = nullptr;
    decltype(&::av_packet_unref) unreferencePacket = nullptr;
    decltype(&::av_dict_get) dictionaryEntry = nullptr;
    decltype(&::av_dict_set) setDictionaryEntry = nullptr;
    decltype(&::av_dict_free) freeDictionary = nullptr;
    decltype(&::av_malloc) allocate = nullptr;
    decltype(&::av_free) release = nullptr;
    decltype(&::av_strerror) errorText = nullptr;
    decltype(&::av_log_set_level) setLogLevel = nullptr;
    decltype(&::avcodec_get_name) codecName = nullptr;
};

// The library at `path`, else by `soname` wherever the loader looks; false where neither
// opens or a function is missing (`library` is then left empty).
bool openMediaLibrary(const char* path, const char* soname, MediaLibrary& library);

// The library the build found, opened once and kept; null where it cannot be opened.
const MediaLibrary* mediaLibrary();

// The Debian package that holds the library the build found ("libavformat59").
const char* mediaLibraryPackage();

}  // namespace bitrate
