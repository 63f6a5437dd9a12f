/*
 * Puts a link in front of the real printer link that records every write a job makes and can fail
 * or cut chosen writes. ScopedRecordingLinks sets up the factory that wraps each new link and
 * clears it on destruction. The WriteLog passed in must outlive that object.
 */
#include "tests/logo/jobs/RecordingLink.h"

#include "logo/jobs/LogoConnection.h"
#include "ports/Transport.h"

#include <algorithm>
#include <memory>

namespace {

// The printer's side (whether it can answer, what it answers) stays the
// transport's.
class RecordingLink final : public ForwardingLink {
public:
    RecordingLink(std::unique_ptr<PrinterLink> inner, WriteLog &log)
        : ForwardingLink(std::move(inner)), m_log(log)
    {}
    int Write(const void *data, int length) override
    {
        const QByteArray bytes(static_cast<const char *>(data), length);
        // Each write is logged before any failure rule is applied, so a failed write still shows
        // up in writes and counts toward n.
        m_log.writes.append(bytes);
        const int n = static_cast<int>(m_log.writes.size());
        int result = 0;
        // failAt and failFrom take precedence over cutAt. A write they fail never reaches the
        // inner link and reports 0.
        if ((m_log.failAt > 0 && n == m_log.failAt) ||
            (m_log.failFrom > 0 && n >= m_log.failFrom)) {
            ++m_log.failures;
        } else if (m_log.cutAt > 0 && n == m_log.cutAt) {
            ++m_log.failures;
            // The clamp always holds back at least one byte. A 4-byte write with cutKeep 10 passes
            // 3 bytes, and a 1-byte write passes none.
            const int keep = std::clamp(m_log.cutKeep, 0, std::max(length - 1, 0));
            const int through = keep > 0 ? Inner().Write(data, keep) : 0;
            result = m_log.cutHidden ? 0 : through;
        } else {
            result = Inner().Write(data, length);
        }
        // The callback also runs after failed and cut writes, with the same 1-based index.
        if (m_log.onWrite)
            m_log.onWrite(n, bytes);
        return result;
    }

private:
    WriteLog &m_log;
};

} // namespace

QByteArray WriteLog::All() const
{
    QByteArray all;
    for (const QByteArray &w : writes)
        all += w;
    return all;
}

ScopedRecordingLinks::ScopedRecordingLinks(WriteLog &log)
{
    SetLogoLinkFactory([&log](CPorts &port) {
        // The lambda holds log by reference, so every link made while this object lives appends to
        // the same log.
        return std::make_unique<RecordingLink>(MakePrinterLink(port), log);
    });
}

ScopedRecordingLinks::~ScopedRecordingLinks()
{
    SetLogoLinkFactory(nullptr);
}
