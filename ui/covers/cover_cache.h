// The cover cache: track paths turned into Dear ImGui textures of their cover pictures for every
// view that shows one. A worker thread (below-normal priority) finds and decodes the pictures
// into 256 x 256 RGBA squares; the textures are made and released on the UI thread in update()
// through two process-wide callbacks. All public operations: UI thread only.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zol::ui {

// Texture maker and releaser, installed by the entry function once the window and the renderer
// back-end exist. Either may be missing: without `create` the cache does nothing at all, without
// `release` no texture is ever released.
struct CoverTextureCallbacks {
    ImTextureID (*create)(const uint8_t* rgba, int width, int height) = nullptr;
    void (*release)(ImTextureID id) = nullptr;
};

// One known path. state: 0 loading, 1 ready, 2 no cover, 3 failed.
struct CoverEntry {
    int32_t state = 0;
    ImTextureID texture = ImTextureID_Invalid;
    uint64_t lastUsedFrame = 0;
    std::string source;  // where the picture came from, as the cover look-up words it
    std::string detail;  // the picture's format name; empty when there were no bytes
    uint64_t byteSize = 0;
};

// What the worker hands to the UI thread.
struct DecodedCover {
    uint64_t generation = 0;
    std::wstring path;
    std::vector<uint8_t> pixels;  // 256 x 256 x 4 when decoded
    bool decoded = false;
    std::string source;
    std::string detail;
    uint64_t byteSize = 0;
};

// status: 1 loading, 2 ready, 3 no cover, 4 failed (the entry's state plus one).
struct CoverInfo {
    int32_t status = 1;
    std::string source;
    std::string detail;
    uint64_t byteSize = 0;
};

// Where the worker looks for pictures: the library's look-ups in the program (findCoverArt,
// then findLocalCover when the first picture does not decode); tests count the calls.
struct CoverSources {
    std::function<std::vector<uint8_t>(const std::wstring& path, std::string* source)> findArt;
    std::function<std::vector<uint8_t>(const std::wstring& path, std::string* source)> findLocal;
};
CoverSources libraryCoverSources();

class CoverCache {
public:
    static constexpr size_t kMaxRequests = 96;
    static constexpr size_t kResultsPerUpdate = 12;
    static constexpr size_t kSweepAbove = 1024;
    static constexpr uint64_t kSweepIdleFrames = 600;
    static constexpr uint64_t kEvictAbove = 260;
    static constexpr uint64_t kEvictTo = 200;
    static constexpr uint64_t kEvictIdleFrames = 90;

    // The program's one cache, built with the library's look-ups on first use.
    static CoverCache& instance();
    static void setTextureCallbacks(CoverTextureCallbacks callbacks);
    static CoverTextureCallbacks textureCallbacks();

    explicit CoverCache(CoverSources sources);
    // Stops and joins the worker when shutdown() has not; textures are not released here.
    ~CoverCache();
    CoverCache(const CoverCache&) = delete;
    CoverCache& operator=(const CoverCache&) = delete;

    ImTextureID texture(const std::wstring& path);
    CoverInfo info(const std::wstring& path);
    void forget(const std::wstring& path);
    void clear();
    void update();
    // Stops the worker and waits for it (the shutdown sequence, after clear). Requests made
    // afterwards are queued but never served.
    void shutdown();

    // Read-outs for tests and benchmarks.
    const CoverEntry* entry(const std::wstring& path) const;
    size_t entryCount() const;
    uint64_t textureCount() const;
    uint64_t frame() const;
    std::vector<std::wstring> queuedPaths() const;  // front (oldest) first
    size_t waitingResults() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The cover of a track into pMin..pMax (texture coordinates 0..1, opaque white tint); the
// placeholder cover with the title while the texture does not exist.
void drawCover(ImDrawList* dl, const std::wstring& path, ImVec2 pMin, ImVec2 pMax, float rounding,
               const char* title);

// Picture bytes into the 256 x 256 RGBA square the cache keeps (centred square, area-averaged,
// alpha 255). Fewer than 16 bytes never decode.
bool decodeCoverImage(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels);

} // namespace zol::ui
