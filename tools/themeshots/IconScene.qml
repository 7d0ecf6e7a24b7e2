import QtQuick
import Ostrel.App.Themes

Rectangle {
    id: root
    width: 660
    height: 420
    readonly property var p: VariantScope.palette
    color: p.PageBrush
    property color foreground: p.TextBrush

    Grid {
        x: 16; y: 16
        columns: 8
        columnSpacing: 8
        rowSpacing: 6
        Repeater {
            model: ["utilisateurs", "utilisateur-reglages", "securite", "historique", "verrouillage", "ecran", "connexions", "cloud",
                    "recherche", "ajouter", "actualiser", "eclair", "langue", "deconnexion", "fermer", "valide",
                    "copier", "alerte", "info", "cle", "telechargement", "chevron-gauche", "menu", "parametres",
                    "chevron-bas", "dossier-parent", "points", "dossier", "disque", "discussion", "envoyer", "courriel",
                    "micro", "micro-coupe", "camera", "camera-coupee", "piece-jointe", "fichier", "souris", "pointeur",
                    "crayon", "fleche", "rectangle", "annuler", "effacer", "clavier", "detacher", "plein-ecran",
                    "quitter-plein-ecran", "son-0", "son-1", "son-2", "son-3", "son-coupe", "apparence", "fond-ecran"]
            Column {
                width: 70
                spacing: 2
                LineIcon { kind: modelData; size: 24; anchors.horizontalCenter: parent.horizontalCenter }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: modelData
                    color: root.p.MutedTextBrush
                    font.family: root.p.UiFont
                    font.pixelSize: 9
                }
            }
        }
    }

    Row {
        x: 16; y: 378; spacing: 16
        Repeater {
            model: [0, 7, 42, 100]
            Row {
                spacing: 6
                Text { text: "count " + modelData; color: root.p.Text2Brush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize12; anchors.verticalCenter: parent.verticalCenter }
                Rectangle {
                    visible: CountBadgeConverters.visible(modelData)
                    height: 18; width: Math.max(18, badge.implicitWidth + 10); radius: 9
                    color: root.p.PrimaryBrush
                    Text { id: badge; anchors.centerIn: parent; text: CountBadgeConverters.text(modelData); color: root.p.OnPrimaryBrush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize11; font.weight: Font.DemiBold }
                }
            }
        }
        Rectangle {
            width: 110; height: 30; radius: root.p.ControlCornerRadius
            color: root.p.PrimaryBrush
            property color foreground: root.p.OnPrimaryBrush
            Row {
                anchors.centerIn: parent; spacing: 6
                LineIcon { kind: "ecran"; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Connect"; color: root.p.OnPrimaryBrush; font.family: root.p.UiFont; font.pixelSize: root.p.FontSize13 }
            }
        }
    }
}
