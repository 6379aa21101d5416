#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// How the Japanese interface shows a label; stored by value name.
enum class RubyMode {
    kanjiWithRuby, // kanji with the reading printed small above (the default)
    kanjiOnly,
    hiraganaOnly,
    english,
};

QString rubyModeName(RubyMode mode);
// The mode of a stored value name, or none for an unknown one.
std::optional<RubyMode> rubyModeFromName(QStringView name);

// A constant label: Japanese texts for each display mode, the English text and the
// catalogue key that holds the label in every language. The texts are views into
// static literals; build labels only from literals.
struct Label
{
    QStringView kanji;    // may hold several lines
    QStringView reading;  // kana reading, line by line; equals kanji when there is no kanji
    QStringView hiragana; // the children's wording
    QStringView english;  // may be empty
    QStringView key;      // the catalogue key and label id

    // The Japanese text for a mode.
    QString resolve(RubyMode mode) const;
};

// The constant labels, named after their keys.
namespace Labels {
inline constexpr Label lblNext{u"次へ", u"つぎへ", u"つぎへ", u"Next", u"lblNext"};
inline constexpr Label lblMirror{u"左右反転", u"さゆうはんてん", u"さゆうをかえる", u"Flip", u"lblMirror"};
inline constexpr Label lblRotate{u"回転", u"かいてん", u"かいてん", u"Rotate", u"lblRotate"};
inline constexpr Label lblLoopNone{u"なし", u"なし", u"なし", u"Off", u"lblLoopNone"};
inline constexpr Label lblLoopOne{u"ひとつ", u"ひとつ", u"ひとつ", u"One", u"lblLoopOne"};
inline constexpr Label lblLoopAll{u"ぜんぶ", u"ぜんぶ", u"ぜんぶ", u"All", u"lblLoopAll"};
inline constexpr Label lblLoop{u"くりかえし", u"くりかえし", u"くりかえし", u"Loop", u"lblLoop"};
inline constexpr Label lblRest{u"やすみ", u"やすみ", u"やすみ", u"Rest", u"lblRest"};
inline constexpr Label lblUncategorized{u"未分類", u"みぶんるい", u"みぶんるい", u"Unsorted", u"lblUncategorized"};
inline constexpr Label lblLibrary{u"ライブラリ", u"ライブラリ", u"ライブラリ", u"Library", u"lblLibrary"};
inline constexpr Label lblSettings{u"設定", u"せってい", u"せってい", u"Settings", u"lblSettings"};
inline constexpr Label lblBookmark{u"お気に入り", u"おきにいり", u"おきにいり", u"Faves", u"lblBookmark"};
inline constexpr Label lblAdd{u"追加", u"ついか", u"ついか", u"Add", u"lblAdd"};
inline constexpr Label lblDelete{u"削除", u"さくじょ", u"けす", u"Delete", u"lblDelete"};
inline constexpr Label lblSave{u"保存", u"ほぞん", u"ほぞん", u"Save", u"lblSave"};
inline constexpr Label lblCancel{u"やめる", u"やめる", u"やめる", u"Cancel", u"lblCancel"};
inline constexpr Label lblToday{u"今日", u"きょう", u"きょう", u"Today", u"lblToday"};
inline constexpr Label lblThisWeek{u"今週", u"こんしゅう", u"こんしゅう", u"Week", u"lblThisWeek"};
inline constexpr Label lblVoiceHelp{u"声で操作", u"こえでそうさ", u"こえでそうさ", u"Voice", u"lblVoiceHelp"};
inline constexpr Label lblNewPlaylist{u"新しいプレイリスト", u"あたらしいプレイリスト", u"あたらしいプレイリスト",
                                      u"New Playlist", u"lblNewPlaylist"};
inline constexpr Label lblColor{u"色", u"いろ", u"いろ", u"Color", u"lblColor"};
inline constexpr Label lblDropHereToAdd{u"ここに動画を入れる", u"ここにどうがをいれる", u"ここにどうがをいれる",
                                        u"Drop videos here", u"lblDropHereToAdd"};
inline constexpr Label lblRename{u"名前変更", u"なまえへんこう", u"なまえかえる", u"Rename", u"lblRename"};
inline constexpr Label lblList{u"リスト", u"リスト", u"リスト", u"List", u"lblList"};
inline constexpr Label lblBack{u"戻る", u"もどる", u"もどる", u"Back", u"lblBack"};
inline constexpr Label lblClose{u"閉じる", u"とじる", u"とじる", u"Close", u"lblClose"};
inline constexpr Label lblNotes{u"メモ", u"メモ", u"メモ", u"Notes", u"lblNotes"};
inline constexpr Label lblCamera{u"カメラ", u"カメラ", u"カメラ", u"Camera", u"lblCamera"};
} // namespace Labels
