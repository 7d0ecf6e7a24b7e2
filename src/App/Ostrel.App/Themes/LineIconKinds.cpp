/*
 * Holds the drawings of the line icons as text, which GetGeometry searches by name and turns into
 * a path when a kind is first asked for. ToPath rewrites circles and rounded rectangles as path
 * data, and the pieces are then joined in order and stroked as one path with a round pen. Nothing
 * is filled, so a closed shape shows only its outline. A malformed circle or rectangle does not
 * fail when the table is built, but throws ArgumentError when its kind is first looked up, which
 * can be during painting.
 */
#include "App/Ostrel.App/Themes/LineIcon.h"

namespace Ostrel::App::Themes {

// To add a kind, give it a name not yet used: the search stops at the first exact match, so a
// second entry of the same name would not be reached. Start each path with an absolute M, because
// pieces are joined without a separator. "recherche" becomes "M4 11A7 7 0 1 1 18 11A7 7 0 1 1 4
// 11Z" followed by "M20.5 20.5L16 16". The pen is 1.75 wide and adds 0.875 around each line, so a
// point at 2.48 reaches out to about 1.6. Keep that margin inside the 24 units.
const QList<QPair<QString, QStringList>>& LineIcon::KindTable()
{
    // Each kind: its primitives on the 24 x 24 grid, in drawing order.
    // "c: cx cy r" is a circle, "r: x y w h rx" a rounded rectangle, anything else path data.
    static const QList<QPair<QString, QStringList>> table{
        {QStringLiteral("utilisateurs"), {QStringLiteral("c: 9 7.5 3.5"), QStringLiteral("M2.5 20.5V19.5A5.5 5.5 0 0 1 8 14H10A5.5 5.5 0 0 1 15.5 19.5V20.5"), QStringLiteral("c: 17 8.5 2.5"), QStringLiteral("M18 13.8A4.5 4.5 0 0 1 21.5 18.2V20.5")}},
        {QStringLiteral("utilisateur-reglages"), {QStringLiteral("c: 10 7.5 3.5"), QStringLiteral("M3 20.5V19.5A5.5 5.5 0 0 1 8.5 14H11.5A5 5 0 0 1 13.5 14.4"), QStringLiteral("c: 18 17 1.9"), QStringLiteral("M20.60 17.00L21.60 17.00M19.30 19.25L19.80 20.12M16.70 19.25L16.20 20.12M15.40 17.00L14.40 17.00M16.70 14.75L16.20 13.88M19.30 14.75L19.80 13.88")}},
        {QStringLiteral("securite"), {QStringLiteral("M12 2.5L19.5 5.5V11C19.5 15.6 16.4 19.6 12 21C7.6 19.6 4.5 15.6 4.5 11V5.5Z"), QStringLiteral("M8.5 12L11 14.5L15.5 9.5")}},
        {QStringLiteral("historique"), {QStringLiteral("c: 12 12 9"), QStringLiteral("M12 7V12L15.5 14")}},
        {QStringLiteral("verrouillage"), {QStringLiteral("r: 4.5 10.5 15 10.5 2"), QStringLiteral("M8 10.5V7.5A4 4 0 0 1 16 7.5V10.5M12 14.5V17")}},
        {QStringLiteral("ecran"), {QStringLiteral("r: 2.5 3.5 19 13 2"), QStringLiteral("M12 16.5V20.5M8 20.5H16")}},
        {QStringLiteral("connexions"), {QStringLiteral("r: 2.5 3.5 19 13 2"), QStringLiteral("M12 16.5V20.5M8 20.5H16M9.5 12.5L14.5 7.5M10.5 7.5H14.5V11.5")}},
        {QStringLiteral("cloud"), {QStringLiteral("M6.5 19H17.5A4.5 4.5 0 0 0 17.9 10.03A6 6 0 0 0 6.3 10.1A4.5 4.5 0 0 0 6.5 19Z")}},
        {QStringLiteral("recherche"), {QStringLiteral("c: 11 11 7"), QStringLiteral("M20.5 20.5L16 16")}},
        {QStringLiteral("ajouter"), {QStringLiteral("M12 5V19M5 12H19")}},
        {QStringLiteral("actualiser"), {QStringLiteral("M20 11A8 8 0 0 0 5.6 6.4L3.5 8.5M3.5 4V8.5H8M4 13A8 8 0 0 0 18.4 17.6L20.5 15.5M20.5 20V15.5H16")}},
        {QStringLiteral("eclair"), {QStringLiteral("M13 2.5L4.5 13.5H11.5L10.5 21.5L19.5 10.5H12.5Z")}},
        {QStringLiteral("langue"), {QStringLiteral("c: 12 12 9"), QStringLiteral("M3 12H21"), QStringLiteral("M12 3C9.6 5.5 8.5 8.6 8.5 12C8.5 15.4 9.6 18.5 12 21C14.4 18.5 15.5 15.4 15.5 12C15.5 8.6 14.4 5.5 12 3Z")}},
        {QStringLiteral("deconnexion"), {QStringLiteral("M9.5 20.5H6A1.5 1.5 0 0 1 4.5 19V5A1.5 1.5 0 0 1 6 3.5H9.5"), QStringLiteral("M15.5 16.5L20 12L15.5 7.5M20 12H9.5")}},
        {QStringLiteral("fermer"), {QStringLiteral("M6 6L18 18M18 6L6 18")}},
        {QStringLiteral("valide"), {QStringLiteral("M5 12.5L10 17.5L19 7")}},
        {QStringLiteral("copier"), {QStringLiteral("r: 8.5 8.5 12 12 2"), QStringLiteral("M15.5 8.5V5.5A2 2 0 0 0 13.5 3.5H5.5A2 2 0 0 0 3.5 5.5V13.5A2 2 0 0 0 5.5 15.5H8.5")}},
        {QStringLiteral("alerte"), {QStringLiteral("M12 4L21 19.5H3Z"), QStringLiteral("M12 10V14M12 16.8V17")}},
        {QStringLiteral("info"), {QStringLiteral("c: 12 12 9"), QStringLiteral("M12 11V16.5M12 7.8V8")}},
        {QStringLiteral("cle"), {QStringLiteral("c: 8 15 4"), QStringLiteral("M11 12L20 3M17 6L19.5 8.5M14.5 8.5L16.5 10.5")}},
        {QStringLiteral("telechargement"), {QStringLiteral("M12 4V15M7.5 10.5L12 15L16.5 10.5"), QStringLiteral("M4.5 16.5V19.5H19.5V16.5")}},
        {QStringLiteral("chevron-gauche"), {QStringLiteral("M14.5 6L8.5 12L14.5 18")}},
        {QStringLiteral("menu"), {QStringLiteral("M4 7H20M4 12H20M4 17H20")}},
        {QStringLiteral("parametres"), {QStringLiteral("M19.22 10.39 L21.52 10.76 L21.52 13.24 L19.22 13.61 L18.25 15.96 L19.61 17.85 L17.85 19.61 L15.96 18.25 L13.61 19.22 L13.24 21.52 L10.76 21.52 L10.39 19.22 L8.04 18.25 L6.15 19.61 L4.39 17.85 L5.75 15.96 L4.78 13.61 L2.48 13.24 L2.48 10.76 L4.78 10.39 L5.75 8.04 L4.39 6.15 L6.15 4.39 L8.04 5.75 L10.39 4.78 L10.76 2.48 L13.24 2.48 L13.61 4.78 L15.96 5.75 L17.85 4.39 L19.61 6.15 L18.25 8.04Z"), QStringLiteral("c: 12 12 3")}},
        {QStringLiteral("chevron-bas"), {QStringLiteral("M6 9.5L12 15.5L18 9.5")}},
        {QStringLiteral("dossier-parent"), {QStringLiteral("M3.5 18.5V6.5A2 2 0 0 1 5.5 4.5H9.5L11.5 7H18.5A2 2 0 0 1 20.5 9V18.5A2 2 0 0 1 18.5 20.5H5.5A2 2 0 0 1 3.5 18.5Z"), QStringLiteral("M12 17.5V11M9.25 13.5L12 10.75L14.75 13.5")}},
        {QStringLiteral("points"), {QStringLiteral("c: 5.5 12 1.1"), QStringLiteral("c: 12 12 1.1"), QStringLiteral("c: 18.5 12 1.1")}},
        {QStringLiteral("dossier"), {QStringLiteral("M3.5 18.5V6.5A2 2 0 0 1 5.5 4.5H9.5L11.5 7H18.5A2 2 0 0 1 20.5 9V18.5A2 2 0 0 1 18.5 20.5H5.5A2 2 0 0 1 3.5 18.5Z")}},
        {QStringLiteral("disque"), {QStringLiteral("r: 3 13.5 18 6 2"), QStringLiteral("M3.5 14.5L6 5.5A1.5 1.5 0 0 1 7.5 4.5H16.5A1.5 1.5 0 0 1 18 5.5L20.5 14.5"), QStringLiteral("M16.5 16.5H16.51")}},
        {QStringLiteral("discussion"), {QStringLiteral("M20.5 15A2 2 0 0 1 18.5 17H8.5L3.5 21V5.5A2 2 0 0 1 5.5 3.5H18.5A2 2 0 0 1 20.5 5.5Z"), QStringLiteral("M8 9H16M8 12.5H13")}},
        {QStringLiteral("envoyer"), {QStringLiteral("M21 3L10.5 13.5"), QStringLiteral("M21 3L14.5 21L10.5 13.5L3 9.5Z")}},
        {QStringLiteral("courriel"), {QStringLiteral("r: 3 5 18 14 2"), QStringLiteral("M3.5 6.5L12 13L20.5 6.5")}},
        {QStringLiteral("micro"), {QStringLiteral("r: 9 3 6 11 3"), QStringLiteral("M5.5 11A6.5 6.5 0 0 0 18.5 11"), QStringLiteral("M12 17.5V21M8.5 21H15.5")}},
        {QStringLiteral("micro-coupe"), {QStringLiteral("r: 9 3 6 11 3"), QStringLiteral("M5.5 11A6.5 6.5 0 0 0 18.5 11"), QStringLiteral("M12 17.5V21M8.5 21H15.5"), QStringLiteral("M4 4L20 20")}},
        {QStringLiteral("camera"), {QStringLiteral("r: 2.5 6.5 13 11 2.5"), QStringLiteral("M15.5 10.5L21.5 7V17L15.5 13.5")}},
        {QStringLiteral("camera-coupee"), {QStringLiteral("r: 2.5 6.5 13 11 2.5"), QStringLiteral("M15.5 10.5L21.5 7V17L15.5 13.5"), QStringLiteral("M4 4L20 20")}},
        {QStringLiteral("piece-jointe"), {QStringLiteral("M20 11.5L12.2 19.3A5 5 0 0 1 5.1 12.2L12.9 4.4A3.3 3.3 0 0 1 17.6 9.1L9.8 16.9A1.7 1.7 0 0 1 7.4 14.5L14.5 7.5")}},
        {QStringLiteral("fichier"), {QStringLiteral("M14 3.5H7A2 2 0 0 0 5 5.5V18.5A2 2 0 0 0 7 20.5H17A2 2 0 0 0 19 18.5V8.5Z"), QStringLiteral("M14 3.5V8.5H19")}},
        {QStringLiteral("souris"), {QStringLiteral("r: 6.5 3 11 18 5.5"), QStringLiteral("M12 7V10")}},
        {QStringLiteral("pointeur"), {QStringLiteral("M6 3V18L9.6 14.8L12.4 20.8L14.9 19.7L12.1 13.7H17Z"), QStringLiteral("M17.5 4.5L19.5 2.5M19 8.5H21.5M13.5 2V4.5")}},
        {QStringLiteral("crayon"), {QStringLiteral("M4.5 19.5L5.3 15.7L15.8 5.2A2.1 2.1 0 0 1 18.8 8.2L8.3 18.7Z"), QStringLiteral("M14.2 6.8L17.2 9.8")}},
        {QStringLiteral("fleche"), {QStringLiteral("M5 19L18.5 5.5"), QStringLiteral("M10 5H19V14")}},
        {QStringLiteral("rectangle"), {QStringLiteral("r: 3.5 6 17 12 1.5")}},
        {QStringLiteral("annuler"), {QStringLiteral("M9 13.5L4.5 9L9 4.5"), QStringLiteral("M4.5 9H14.5A5.5 5.5 0 0 1 14.5 20H10")}},
        {QStringLiteral("effacer"), {QStringLiteral("M4.5 6.5H19.5"), QStringLiteral("M9.5 6.5V4.5H14.5V6.5"), QStringLiteral("M6.5 6.5L7.4 19A1.5 1.5 0 0 0 8.9 20.5H15.1A1.5 1.5 0 0 0 16.6 19L17.5 6.5"), QStringLiteral("M10.25 10.5V16.5M13.75 10.5V16.5")}},
        {QStringLiteral("clavier"), {QStringLiteral("r: 2.5 6 19 12 2"), QStringLiteral("M6.5 10H6.51M10 10H10.01M14 10H14.01M17.5 10H17.51M8 14H16")}},
        {QStringLiteral("detacher"), {QStringLiteral("M14 3.5H20.5V10M20.5 3.5L12 12"), QStringLiteral("M18 14V18.5A2 2 0 0 1 16 20.5H5.5A2 2 0 0 1 3.5 18.5V8A2 2 0 0 1 5.5 6H10")}},
        {QStringLiteral("plein-ecran"), {QStringLiteral("M4 9V4H9M15 4H20V9M20 15V20H15M9 20H4V15")}},
        {QStringLiteral("quitter-plein-ecran"), {QStringLiteral("M9 4V9H4M20 9H15V4M15 20V15H20M4 15H9V20")}},
        {QStringLiteral("son-0"), {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z")}},
        {QStringLiteral("son-1"), {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z"), QStringLiteral("M14.5 10A2.8 2.8 0 0 1 14.5 14")}},
        {QStringLiteral("son-2"), {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z"), QStringLiteral("M14.5 10A2.8 2.8 0 0 1 14.5 14"), QStringLiteral("M17 7.5A6.4 6.4 0 0 1 17 16.5")}},
        {QStringLiteral("son-3"), {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z"), QStringLiteral("M14.5 10A2.8 2.8 0 0 1 14.5 14"), QStringLiteral("M17 7.5A6.4 6.4 0 0 1 17 16.5"), QStringLiteral("M19.5 5A10 10 0 0 1 19.5 19")}},
        {QStringLiteral("son-coupe"), {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z"), QStringLiteral("M15.5 9.5L20.5 14.5M20.5 9.5L15.5 14.5")}},
        {QStringLiteral("apparence"), {QStringLiteral("c: 12 12 9"), QStringLiteral("M12 3V21"), QStringLiteral("M12 8L15.8 4.2M12 12.5L19.4 7.1M12 17L20.4 11.2")}},
        {QStringLiteral("fond-ecran"), {QStringLiteral("r: 3 4.5 18 15 2"), QStringLiteral("M3.5 17L9 11.5L13.5 16L16 13.5L20.5 18"), QStringLiteral("c: 15.5 9 1.5")}},
    };
    // Built on the first call and then shared by reference until the program ends. Some kinds
    // repeat the shapes of others as text: "son-1" to "son-3" each add an arc to the one before,
    // "son-coupe" has the same first shape, and "micro-coupe" and "camera-coupee" add a diagonal
    // to "micro" and "camera". A change to such a shape must be made in each copy. Very short
    // lines are dots made by the round caps: "M12 7.8V8" is 0.2 long and shows as a dot 1.75 wide
    // and 1.95 high.
    return table;
}

} // namespace Ostrel::App::Themes
