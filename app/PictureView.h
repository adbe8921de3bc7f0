#pragma once
#include <QImage>
#include <QWidget>

// Shows one picture (the live view), scaled to the view; proportionally when
// asked, so the picture is never distorted.
class PictureView final : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    void setScalesProportionally(bool on);
    bool scalesProportionally() const { return m_proportional; }
    // Where the picture is drawn inside the view.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_proportional = false;
};
