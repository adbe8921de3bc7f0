#pragma once
#include "myIconGridController.h"

#include <functional>

// The album's thumbnail grid. Entries carry "icon" (a picture or an image
// name), "name" and "URI". Sorting mode 0 from creation; album items cannot
// be dragged out.
class myFileViewController final : public myIconGridController {
    Q_OBJECT
public:
    using PlaybackHandler = std::function<void(const QString& name, const QString& uri)>;

    explicit myFileViewController(QWidget* parent = nullptr);

    void setImages(const QList<QVariantMap>& images) { setEntries(images); }
    QList<QVariantMap> images() const { return entries(); }

    // Called with the double-clicked entry's "name" and "URI".
    void setPlayback(PlaybackHandler handler) { m_playback = std::move(handler); }

protected:
    void entryDoubleClicked(const QVariantMap& entry) override;

private:
    PlaybackHandler m_playback;
};
