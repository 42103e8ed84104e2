#pragma once
// TGenreDlg: tick genres from "Genre.ini". The boxes are made at the first showing, one per line
// of the file, and keep their ticks between showings.
#include <QDialog>
#include <QList>

class QCheckBox;
class QWidget;

namespace kz {

class TGenreDlg : public QDialog {
    Q_OBJECT
public:
    TGenreDlg(const QString& programFolder, QWidget* parent = nullptr);
    // Captions of the ticked boxes, in the order the boxes were made.
    QStringList ticked() const;
    const QList<QCheckBox*>& boxes() const { return m_boxes; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill();

    QString m_programFolder;
    QWidget* m_flow;
    QList<QCheckBox*> m_boxes;
    bool m_filled = false;
};

} // namespace kz
