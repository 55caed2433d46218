#pragma once

#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <QTime>

#include <optional>

class MessageBoxes;

struct MemoryStatus {
    quint64 totalPhysicalBytes = 0;
    quint64 availablePhysicalBytes = 0;
};

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // Whether the operating system answers its version query.
    virtual bool QueryVersion() = 0;
    // Zero for a figure that cannot be read.
    virtual MemoryStatus QueryMemory() = 0;
};

// uname() for the version, /proc/meminfo (else sysinfo()) for the memory.
class HostSystemInfo final : public SystemInfo {
public:
    bool QueryVersion() override;
    MemoryStatus QueryMemory() override;
};

// MemTotal and MemAvailable out of the text of /proc/meminfo; zero where missing.
MemoryStatus ParseMemInfo(QByteArrayView meminfo);

// Whole kilobytes grouped in threes with the locale's group separator; 0 gives "".
QString FormatKilobytes(quint64 bytes, const QLocale &locale);

// The locale's time of day with seconds, so that a line refreshed every second changes
// every second.
QString TimeOfDayText(const QTime &time, const QLocale &locale);

// The time and memory line of the container's caption.
class SystemReadout final {
public:
    SystemReadout(SystemInfo &info, MessageBoxes &boxes);

    // "Total Physical Memory: …K | Available Physical Memory: …K". No value when the
    // version query failed: the user has been told, and the caller must end the program.
    std::optional<QString> DescribeSystem(const QLocale &locale = QLocale());
    // now, " | " and DescribeSystem's text; no value in the same case.
    std::optional<QString> Line(const QTime &now, const QLocale &locale = QLocale());

private:
    SystemInfo &m_info;
    MessageBoxes &m_boxes;
};
