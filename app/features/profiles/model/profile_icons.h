#pragma once

#include <QList>
#include <QRgb>
#include <QString>

// The built-in avatars: a value "icon:" + a number picks one of 64 images;
// any other value is emoji text.
namespace ProfileIcons {
constexpr int kCount = 64;
inline const QString defaultValue = QStringLiteral("icon:0");

bool isBuiltIn(const QString &value);
// The number after "icon:", 0 when it does not parse, clamped to 0..63.
int indexOf(const QString &value);
QString assetOf(int index); // "assets/icons/profile/NN.png", index clamped
QString assetFor(const QString &value);
} // namespace ProfileIcons

// The colours offered for new and edited profiles, in order (ARGB).
inline const QList<QRgb> kProfileColors = {0xFFFF8FA3, 0xFFFF9C2A, 0xFF3BC9DB, 0xFFFFD43B,
                                           0xFF94D82D, 0xFFC0A8F0, 0xFFF783AC, 0xFF4DABF7};
constexpr QRgb kDefaultProfileColor = 0xFFFF9C2A;
