#pragma once
// TGenreDlg: tick genres from the genre list of the chosen language ("Genre.ini", or the file the
// language file names). The boxes are made at a showing, one per line of the file, and keep their
// ticks between showings while the list stays the same.
//
// Threads: main thread only.
#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QGridLayout;
class QWidget;

namespace kz {

class TGenreDlg : public QDialog {
    Q_OBJECT
public:
    // `listFile`: the name of the genre list in the program folder, asked at each showing.
    TGenreDlg(const QString& programFolder, std::function<QString()> listFile, QWidget* parent = nullptr);
    // Captions of the ticked boxes, in the order the boxes were made.
    QStringList ticked() const;
    const QList<QCheckBox*>& boxes() const { return m_boxes; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill(const QString& listFile);

    QString m_programFolder;
    std::function<QString()> m_listFile;
    QWidget* m_flow;
    QGridLayout* m_grid;
    QList<QCheckBox*> m_boxes;
    QString m_filledFrom;
    bool m_filled = false;
};

// The genre field after the dialog's OK: the ticked genres added to what the DJ typed, each once;
// with no box ticked, empty.
QString AddGenres(const QString& typed, const QStringList& ticked);

} // namespace kz
