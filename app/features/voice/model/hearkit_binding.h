#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The keyword engine as the keyword backend uses it. Ids 0..22 are the commands
// in VoiceCommand order, 23 the wake word.
class KeywordEngine
{
public:
    virtual ~KeywordEngine() = default;
    virtual bool init(const QString &modelPath) = 0;
    virtual bool loadTemplates(const QString &templatesPath) = 0;
    // Sets the engine's fixed detection threshold.
    virtual int setThreshold() = 0;
    virtual int reset() = 0;
    // The id of a keyword heard in these samples, negative when none was.
    virtual int push(const std::int16_t *samples, int count) = 0;
    virtual int shutdown() = 0;
    // The engine's text for its last failure; none when it gives none.
    virtual std::optional<QString> lastError() = 0;
};

// Binding of the keyword library `hearkit`, opened by bare name so the system's
// search order (and the program's run path) applies. Never unloaded. UI thread.
class Hearkit final : public KeywordEngine
{
public:
    static constexpr float kThreshold = 0.75f;

    using Init = std::int32_t (*)(const char *path);
    using LoadTemplates = std::int32_t (*)(const char *path);
    using SetThreshold = std::int32_t (*)(float threshold);
    using Reset = std::int32_t (*)();
    using Push = std::int32_t (*)(const std::int16_t *samples, std::int32_t count);
    using Embed = std::int32_t (*)(const std::int16_t *samples, std::int32_t count, float *out, std::int32_t capacity);
    using Shutdown = std::int32_t (*)();
    using LastError = const char *(*)();

    // The library's file name as the loader is asked for it.
    static QString libraryName();
    // Null when the library is not found or lacks one of its eight exports.
    static std::unique_ptr<Hearkit> tryLoad();
    // The same from an explicit path (tests of partial builds).
    static std::unique_ptr<Hearkit> tryLoadFrom(const QString &nameOrPath);

    bool init(const QString &modelPath) override;
    bool loadTemplates(const QString &templatesPath) override;
    int setThreshold() override;
    int reset() override;
    int push(const std::int16_t *samples, int count) override;
    int shutdown() override;
    std::optional<QString> lastError() override;

private:
    Init m_init = nullptr;
    LoadTemplates m_loadTemplates = nullptr;
    SetThreshold m_setThreshold = nullptr;
    Reset m_reset = nullptr;
    Push m_push = nullptr;
    Shutdown m_shutdown = nullptr;
    LastError m_lastError = nullptr;
};
