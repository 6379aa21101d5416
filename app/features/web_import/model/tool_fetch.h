#pragma once

// Getting the tools an import needs when the system has none: yt-dlp and an
// FFmpeg build, each fetched into the tools folder and checked before use.

#include "features/web_import/model/import_run_state.h"

#include "core/async/coro.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// Downloads yt-dlp into the tools folder; only a file whose size, beginning and
// digest pass is renamed into place and made executable. None: not got.
Async<std::optional<QString>> fetchYtDlp(std::shared_ptr<WebImporter::State> s, QString toolsFolder);

// Downloads an FFmpeg build and takes ffmpeg and ffprobe out of it into the
// tools folder; the archive is checked (size, digest) before it is opened and
// is gone afterwards in every outcome. Gives the path of ffmpeg.
Async<std::optional<QString>> fetchFfmpeg(std::shared_ptr<WebImporter::State> s, QString toolsFolder, QUrl source);
