/*
 * Builds the skin's palette from two fixed tables: every Normal role is written into the Active,
 * Inactive and Disabled groups alike, and the Disabled table then overrides seven of those roles
 * in the Disabled group only. EveryRoleSet copies a palette's brushes onto themselves.
 */
#include "skinpalette.h"

#include <array>
#include <utility>

QPalette SkinPalette()
{
    using R = QPalette::ColorRole;
    static constexpr std::array<std::pair<R, QRgb>, 21> Normal{{
        {R::WindowText, 0xFF000000},
        {R::Button, 0xFFEFEFEF},
        {R::Light, 0xFFFFFFFF},
        {R::Midlight, 0xFFCACACA},
        {R::Dark, 0xFF9F9F9F},
        {R::Mid, 0xFFB8B8B8},
        {R::Text, 0xFF000000},
        {R::BrightText, 0xFFFFFFFF},
        {R::ButtonText, 0xFF000000},
        {R::Base, 0xFFFFFFFF},
        {R::Window, SkinWindowGrey},
        {R::Shadow, 0xFF767676},
        {R::Highlight, 0xFF308CC6},
        {R::HighlightedText, 0xFFFFFFFF},
        {R::Link, 0xFF0000FF},
        {R::LinkVisited, 0xFFFF00FF},
        {R::AlternateBase, 0xFFF7F7F7},
        {R::NoRole, 0xFF000000},
        {R::ToolTipBase, 0xFFFFFFDC},
        {R::ToolTipText, 0xFF000000},
        {R::PlaceholderText, 0x80000000},
    }};
    static constexpr std::array<std::pair<R, QRgb>, 7> Disabled{{
        {R::WindowText, 0xFFBEBEBE},
        {R::Text, 0xFFBEBEBE},
        {R::ButtonText, 0xFFBEBEBE},
        {R::Base, 0xFFEFEFEF},
        {R::Dark, 0xFFBEBEBE},
        {R::Shadow, 0xFFB1B1B1},
        {R::Highlight, 0xFF919191},
    }};
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto &[role, rgb] : Normal)
            palette.setColor(group, role, QColor::fromRgba(rgb));
    }
    // Runs after the loop above, or the Normal values would overwrite these.
    for (const auto &[role, rgb] : Disabled)
        palette.setColor(QPalette::Disabled, role, QColor::fromRgba(rgb));
    return palette;
}

QPalette EveryRoleSet(const QPalette &palette)
{
    QPalette all = palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            all.setBrush(group, QPalette::ColorRole(role),
                         palette.brush(group, QPalette::ColorRole(role)));
    }
    return all;
}
