/*
 * Builds a scrollable grid of genre checkboxes, five per row, from a list file in the program
 * folder. The grid is rebuilt only when the file named at a showing differs from the last one.
 * AddGenres merges the ticked captions into a typed genre string.
 */
#include "ui/genredlg.h"

#include "settings/listfiles.h"
#include "settings/presets.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kz {
namespace {
constexpr int kBoxWidth = 100;
constexpr int kColumns = 5;
} // namespace

TGenreDlg::TGenreDlg(const QString& programFolder, std::function<QString()> listFile, QWidget* parent)
    : QDialog(parent), m_programFolder(programFolder), m_listFile(std::move(listFile)), m_flow(new QWidget),
      m_grid(new QGridLayout(m_flow)) {
    setObjectName(QStringLiteral("GenreDlg"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_flow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    // 5 × (100 + 8) + 40 = 580 pixels wide.
    resize(kColumns * (kBoxWidth + 8) + 40, 320);
}

void TGenreDlg::showEvent(QShowEvent* event) {
    // Without a provider the shipped Genre.ini is used; a showing with the same file as before
    // skips the rebuild, so the ticks stay.
    const QString listFile = m_listFile ? m_listFile() : QStringLiteral("Genre.ini");
    if (!m_filled || listFile != m_filledFrom) fill(listFile);
    QDialog::showEvent(event);
}

void TGenreDlg::fill(const QString& listFile) {
    m_filled = true;
    m_filledFrom = listFile;
    // The old boxes are deleted first, so ticks do not survive a change of list.
    qDeleteAll(m_boxes);
    m_boxes.clear();
    std::optional<QStringList> genres = ReadListFile(m_programFolder + listFile);
    // A language without a list of its own falls back to the shipped one.
    if (!genres) genres = ReadListFile(m_programFolder + QStringLiteral("Genre.ini"));
    // When neither file can be read, the dialog stays empty, but the name is still recorded, so
    // the next showing with the same name does not retry.
    if (!genres) return;
    for (const QString& genre : *genres) {
        auto* box = new QCheckBox(genre, m_flow);
        box->setMinimumWidth(kBoxWidth);
        // Row and column come from the box's position; for example, the seventh box (index 6) goes
        // to row 1, column 1.
        m_grid->addWidget(box, int(m_boxes.size()) / kColumns, int(m_boxes.size()) % kColumns);
        m_boxes << box;
    }
    m_grid->setRowStretch(m_grid->rowCount(), 1);
}

QStringList TGenreDlg::ticked() const {
    QStringList out;
    for (const QCheckBox* box : m_boxes)
        if (box->isChecked()) out << box->text();
    return out;
}

QString AddGenres(const QString& typed, const QStringList& ticked) {
    // OK with nothing ticked is the DJ saying "no genre".
    if (ticked.isEmpty()) return {};
    // The separators a DJ types between genres, the list's own first.
    static const QRegularExpression separators(QStringLiteral("[、,，/／]"));
    QStringList genres;
    // Typed parts are split on any separator and trimmed, with empty or repeated parts dropped;
    // ticked genres not yet present follow. For example, "Rock, Jazz" with Jazz and Pop ticked
    // gives Rock, Jazz, Pop.
    for (const QString& part : typed.split(separators))
        if (const QString genre = part.trimmed(); !genre.isEmpty() && !genres.contains(genre))
            genres << genre;
    for (const QString& genre : ticked)
        if (!genres.contains(genre)) genres << genre;
    return JoinGenres(genres);
}

} // namespace kz
