/*
 * Turns the command line's addresses into jobs. addressesFromText and readBatchFile collect
 * addresses from a batch file or standard input, and makeJob checks each one in turn: the engine
 * address first, then the site through chooseSite, then the format. A job that cannot run keeps
 * its address with a refusal text and site 0.
 */
#include "jobs.h"

#include "engineaddress.h"
#include "sitecatalogue.h"

#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

// Returns the site key, or 0 with refusal set when an explicitly requested site's token is not in
// the lowered address; an any-page site takes every address.
int chooseSite(const QString &address, int requested, QString *refusal)
{
    const QString lowered = address.toLower();
    if (requested == 0) {
        // An address of none of the five sites is looked at as any page is.
        const int found = SiteCatalogue::siteForAddress(lowered);
        return found != 0 ? found : SiteCatalogue::anyPageSite();
    }
    const SiteRow *row = SiteCatalogue::site(requested);
    if (!row->anyPage && !lowered.contains(row->AddressToken)) {
        *refusal =
            u"the address does not belong to "_s + row->caption + u"; pick the site with --site"_s;
        return 0;
    }
    return requested;
}

Job makeJob(const QString &address, const CliOptions &options)
{
    Job job;
    job.address = address;
    job.page = engineAddress(address);
    if (!job.page.isValid()) {
        job.refusal = u"only http and https addresses can be loaded"_s;
        return job;
    }
    job.site = chooseSite(address, options.site, &job.refusal);
    if (job.site == 0)
        return job;
    const SiteRow &row = *SiteCatalogue::site(job.site);
    // A negative format means the site's own chosen format.
    job.format = options.format < 0 ? row.chosenFormat : options.format;
    // A format is refused when the site disables it, or when a scripted site has no script for it;
    // site 0 then marks the refusal.
    if (!row.enabledFormats[size_t(job.format)] ||
        (!row.anyPage && !SiteCatalogue::script(job.site, job.format))) {
        job.refusal = row.caption + u" offers no format "_s + formatExtension(job.format);
        job.site = 0;
    }
    return job;
}

QStringList addressesFromText(const QByteArray &text)
{
    QStringList addresses;
    for (const QByteArray &raw : text.split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed();
        // A byte order mark is dropped, then the rest is trimmed again.
        if (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            addresses.append(line);
    }
    return addresses;
}

bool readBatchFile(const QString &path, QStringList *addresses, QString *error)
{
    QFile file;
    // "-" reads standard input instead of a file.
    const bool opened = path == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                     : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    const QByteArray text = opened ? file.readAll() : QByteArray();
    // A read error after a good open also fails, and addresses then stays untouched.
    if (!opened || file.error() != QFileDevice::NoError) {
        *error = u"cannot read the batch file "_s + path + u": "_s + file.errorString();
        return false;
    }
    *addresses += addressesFromText(text);
    return true;
}
