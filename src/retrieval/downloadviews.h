#pragma once

#include "sitecatalogue.h"

#include <array>

class CheckListBox;
class ImageButton;
class QLineEdit;
class QTimer;
class QWidget;

// The content window's controls that the download road reads and writes. The format
// choice lives in the format buttons' left edges and nowhere else.
struct DownloadViews {
    QLineEdit *txtUrl = nullptr;
    CheckListBox *List = nullptr;
    std::array<ImageButton *, FormatCount> FileType{};
    QWidget *ImgRed = nullptr; // the busy light, over the idle one
    QTimer *TmrWebGet = nullptr;
};

// Left edges, in twips, of a chosen and of a not chosen format button.
inline constexpr int ChosenLeft = 8880;
inline constexpr int UnchosenLeft = 8955;

// The address box's back colour after an empty request, and when typed into again.
void markEmpty(QWidget *box);
void clearMark(QWidget *box);
