#pragma once

#include "options.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// One address to save, with the site and format it is saved through.
struct Job {
    QString address; // as given
    QUrl page;
    int site = 0;
    int format = -1;
    QString refusal; // why it is not fetched at all; empty when it is
};

// The site an address is saved through: the one asked for, when the address belongs to
// it (any address belongs to the Any site), or else the first whose part the address
// holds, or else the Any site. 0, with the reason, when the one asked for does not fit.
int chooseSite(const QString &address, int requested, QString *refusal);

Job makeJob(const QString &address, const CliOptions &options);

// The addresses of a batch file: one a line; blank lines and lines beginning with # are
// skipped.
QStringList addressesFromText(const QByteArray &text);
// Reads a batch file, or standard input for "-".
bool readBatchFile(const QString &path, QStringList *addresses, QString *error);
