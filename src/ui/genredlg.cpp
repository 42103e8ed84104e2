#include "ui/genredlg.h"

#include "settings/listfiles.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kz {
namespace {
constexpr int kBoxWidth = 100;
constexpr int kColumns = 5;
} // namespace

TGenreDlg::TGenreDlg(const QString& programFolder, QWidget* parent)
    : QDialog(parent), m_programFolder(programFolder), m_flow(new QWidget) {
    setObjectName(QStringLiteral("GenreDlg"));
    setWindowTitle(QStringLiteral("GenreDlg"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_flow);
    new QGridLayout(m_flow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    resize(kColumns * (kBoxWidth + 8) + 40, 320);
}

void TGenreDlg::showEvent(QShowEvent* event) {
    if (!m_filled) fill();
    QDialog::showEvent(event);
}

void TGenreDlg::fill() {
    m_filled = true;
    const std::optional<QStringList> genres = ReadListFile(m_programFolder + QStringLiteral("Genre.ini"));
    if (!genres) return;
    auto* grid = static_cast<QGridLayout*>(m_flow->layout());
    for (const QString& genre : *genres) {
        auto* box = new QCheckBox(genre, m_flow);
        box->setMinimumWidth(kBoxWidth);
        grid->addWidget(box, int(m_boxes.size()) / kColumns, int(m_boxes.size()) % kColumns);
        m_boxes << box;
    }
    grid->setRowStretch(grid->rowCount(), 1);
}

QStringList TGenreDlg::ticked() const {
    QStringList out;
    for (const QCheckBox* box : m_boxes)
        if (box->isChecked()) out << box->text();
    return out;
}

} // namespace kz
