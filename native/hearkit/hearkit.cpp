// libhearkit: keyword spotting over the pocketsphinx decoder. The model file
// names the acoustic model folder and the dictionary ("hmm=" and "dict=" lines);
// the templates file lists the phrases (keyword_matcher.h). Each utterance the
// decoder's voice activity detection closes is decoded against a grammar of the
// phrases, and its hypothesis mapped to a keyword id.
#include "keyword_matcher.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#define HEARKIT_EXPORT __declspec(dllexport)
#else
#define HEARKIT_EXPORT __attribute__((visibility("default")))
#endif

namespace {

struct Engine
{
    cmd_ln_t *config = nullptr;
    ps_decoder_t *decoder = nullptr;
    std::vector<hearkit::Template> templates;
    bool inUtterance = false;
    bool inSpeech = false;
    float threshold = 0.75f;
    std::string lastError;
    std::string lastHypothesis;
    std::vector<std::string> hypotheses; // every utterance decoded since init
    std::vector<int16_t> pending;        // samples short of a whole slice
};

Engine &engine()
{
    static Engine e;
    return e;
}

bool readFile(const char *path, std::string &out)
{
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// A model file written on another machine names folders of that machine: a
// relative path counts from the model file's folder, and an absolute one that
// is not here is looked up, by its last parts, in the installed speech data.
std::string resolveModelPath(const std::string &named, const std::filesystem::path &modelFolder)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path path(named);
    if (path.is_relative())
        return (modelFolder / path).lexically_normal().string();
    if (fs::exists(path, ignored))
        return named;
#ifdef HEARKIT_SPEECH_DATA
    std::vector<fs::path> parts(path.begin(), path.end());
    for (std::size_t keep = std::min<std::size_t>(3, parts.size() - 1); keep >= 1; --keep) {
        fs::path candidate(HEARKIT_SPEECH_DATA);
        for (std::size_t i = parts.size() - keep; i < parts.size(); ++i)
            candidate /= parts[i];
        if (fs::exists(candidate, ignored))
            return candidate.string();
    }
#endif
    return named;
}

void release(Engine &e)
{
    if (e.decoder) {
        if (e.inUtterance)
            ps_end_utt(e.decoder);
        ps_free(e.decoder);
    }
    if (e.config)
        cmd_ln_free_r(e.config);
    e.decoder = nullptr;
    e.config = nullptr;
    e.templates.clear();
    e.inUtterance = false;
    e.inSpeech = false;
    e.pending.clear();
    e.hypotheses.clear();
}

void startUtterance(Engine &e)
{
    e.inUtterance = ps_start_utt(e.decoder) == 0;
    e.inSpeech = false;
}

} // namespace

extern "C" {

HEARKIT_EXPORT int32_t kws_init(const char *modelPath)
{
    Engine &e = engine();
    release(e);
    std::string text;
    if (!readFile(modelPath, text)) {
        e.lastError = std::string("cannot read model file ") + (modelPath ? modelPath : "(null)");
        return 1;
    }
    std::string hmm, dict;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("hmm=", 0) == 0)
            hmm = line.substr(4);
        else if (line.rfind("dict=", 0) == 0)
            dict = line.substr(5);
    }
    if (hmm.empty() || dict.empty()) {
        e.lastError = "model file lacks hmm= or dict=";
        return 2;
    }
    const std::filesystem::path modelFolder = std::filesystem::absolute(modelPath).parent_path();
    hmm = resolveModelPath(hmm, modelFolder);
    dict = resolveModelPath(dict, modelFolder);
    // A raised speech threshold keeps steady room noise from opening utterances,
    // which the grammar would otherwise force onto some phrase.
    e.config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-vad_threshold", "3.5",
                           "-logfn",
#if defined(_WIN32)
                           "NUL",
#else
                           "/dev/null",
#endif
                           nullptr);
    if (!e.config) {
        e.lastError = "bad decoder configuration";
        return 3;
    }
    e.decoder = ps_init(e.config);
    if (!e.decoder) {
        release(e);
        e.lastError = "decoder did not load the model in " + hmm;
        return 4;
    }
    e.lastError.clear();
    return 0;
}

HEARKIT_EXPORT int32_t kws_load_templates(const char *templatesPath)
{
    Engine &e = engine();
    if (!e.decoder) {
        e.lastError = "kws_init has not succeeded";
        return 1;
    }
    std::string text, error;
    if (!readFile(templatesPath, text)) {
        e.lastError = std::string("cannot read templates file ") + (templatesPath ? templatesPath : "(null)");
        return 2;
    }
    std::vector<hearkit::Template> templates;
    if (!hearkit::parseTemplates(text, templates, error)) {
        e.lastError = "templates: " + error;
        return 3;
    }
    for (const hearkit::Template &t : templates) {
        if (t.phones.empty())
            continue;
        if (ps_lookup_word(e.decoder, t.token.c_str()) != nullptr)
            continue;
        if (ps_add_word(e.decoder, t.token.c_str(), t.phones.c_str(), FALSE) < 0) {
            e.lastError = "templates: phones not in the model: " + t.phones;
            return 4;
        }
    }
    for (const hearkit::Template &t : templates) {
        if (!t.phones.empty())
            continue;
        std::istringstream words(t.token);
        for (std::string word; words >> word;) {
            if (ps_lookup_word(e.decoder, word.c_str()) == nullptr) {
                e.lastError = "templates: word not in the dictionary: " + word;
                return 5;
            }
        }
    }
    if (e.inUtterance) {
        ps_end_utt(e.decoder);
        e.inUtterance = false;
    }
    const std::string grammar = hearkit::grammarOf(templates);
    if (ps_set_jsgf_string(e.decoder, "kws", grammar.c_str()) != 0 || ps_set_search(e.decoder, "kws") != 0) {
        e.lastError = "templates: the grammar did not load";
        return 6;
    }
    e.templates = std::move(templates);
    startUtterance(e);
    e.lastError.clear();
    return 0;
}

HEARKIT_EXPORT int32_t kws_set_threshold(float threshold)
{
    engine().threshold = threshold;
    return 0;
}

HEARKIT_EXPORT int32_t kws_reset(void)
{
    Engine &e = engine();
    if (!e.decoder || e.templates.empty())
        return -1;
    if (e.inUtterance)
        ps_end_utt(e.decoder);
    e.pending.clear();
    startUtterance(e);
    return 0;
}

HEARKIT_EXPORT int32_t kws_push(const int16_t *samples, int32_t count)
{
    Engine &e = engine();
    if (!e.decoder || !e.inUtterance || !samples || count <= 0)
        return -1;
    // Fed exactly 10 ms at a time from the start of the stream, so an utterance
    // ends at the same sample whatever the caller's chunk size, and two
    // utterances in one chunk stay apart.
    constexpr std::size_t kSlice = 160;
    e.pending.insert(e.pending.end(), samples, samples + count);
    int32_t heard = -1;
    std::size_t at = 0;
    for (; at + kSlice <= e.pending.size(); at += kSlice) {
        if (ps_process_raw(e.decoder, e.pending.data() + at, kSlice, FALSE, FALSE) < 0)
            break;
        const bool speech = ps_get_in_speech(e.decoder) != 0;
        if (speech) {
            e.inSpeech = true;
            continue;
        }
        if (!e.inSpeech)
            continue;
        // The utterance ended: decode it and listen for the next one.
        ps_end_utt(e.decoder);
        int32_t score = 0;
        const char *hyp = ps_get_hyp(e.decoder, &score);
        e.lastHypothesis = hyp ? hyp : "";
        e.hypotheses.push_back(e.lastHypothesis);
        startUtterance(e);
        const int id = hearkit::Matcher(e.templates).match(e.lastHypothesis);
        if (heard < 0)
            heard = id;
    }
    e.pending.erase(e.pending.begin(), e.pending.begin() + long(at));
    return heard;
}

#ifndef HEARKIT_WITHOUT_EMBED
// Kept for the interface; nothing here computes embeddings.
HEARKIT_EXPORT int32_t kws_embed(const int16_t *, int32_t, float *, int32_t) { return 0; }
#endif

HEARKIT_EXPORT int32_t kws_shutdown(void)
{
    release(engine());
    return 0;
}

HEARKIT_EXPORT const char *kws_last_error(void)
{
    const Engine &e = engine();
    return e.lastError.empty() ? nullptr : e.lastError.c_str();
}

// The text of the last decoded utterance, for diagnostics and tests.
HEARKIT_EXPORT const char *kws_last_hypothesis(void) { return engine().lastHypothesis.c_str(); }

// How many utterances were decoded since kws_init, and the text of one of them.
HEARKIT_EXPORT int32_t kws_hypothesis_count(void) { return int32_t(engine().hypotheses.size()); }
HEARKIT_EXPORT const char *kws_hypothesis(int32_t index)
{
    const Engine &e = engine();
    return index >= 0 && size_t(index) < e.hypotheses.size() ? e.hypotheses[size_t(index)].c_str() : nullptr;
}

} // extern "C"
