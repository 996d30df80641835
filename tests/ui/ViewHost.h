// Hosts one of Korvel's views in a window for a test and finds its parts.
#pragma once

#include "KorvelController.h"
#include "UiEngine.h"
#include "Views.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQuickTest/quicktest.h>

class ViewHost
{
public:
    ViewHost(const QString& view, const QVariantMap& properties)
    {
        Korvel::prepareEngine(*window.engine());
        window.setInitialProperties(properties);
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.setSource(Korvel::viewUrl(view));
        if (window.status() != QQuickView::Ready)
            qFatal("%s", qPrintable(window.errors().value(0).toString()));
        window.resize(window.initialSize());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }

    ~ViewHost()
    {
        window.setSource({});
        window.releaseResources();
        window.destroy();
    }

    QQuickItem* root() const { return window.rootObject(); }

    // Shows a mode's screen in a window of that screen's size, as the shell does.
    void showMode(Korvel::KorvelController& controller, Korvel::KorvelMode mode)
    {
        controller.show(mode);
        window.resize(Korvel::Views::screenSize(mode));
    }

    template <typename T = QQuickItem> T* find(const QString& name) const
    {
        T* item = root()->findChild<T*>(name);
        if (!item)
            qFatal("no item %s", qPrintable(name));
        return item;
    }

    // Clicks the centre of an item, once the layout has settled.
    void click(QQuickItem* item)
    {
        QQuickTest::qWaitForPolish(&window);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }

    void screenshot(const QString& name)
    {
        QQuickTest::qWaitForPolish(&window);
        if (!qEnvironmentVariableIsEmpty("KORVEL_SCREENSHOTS"))
            window.grabWindow().save(qEnvironmentVariable("KORVEL_SCREENSHOTS") + "/" + name +
                                     ".png");
    }

    QQuickView window;
};
