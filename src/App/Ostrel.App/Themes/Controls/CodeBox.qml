import QtQuick
import Ostrel.App.Themes

// A box for a short code: mono figures, large and centred.
//     CodeBox { width: parent.width; maximumLength: 7; text: model.Code; onTextEdited: model.Code = text }
TextBox {
    font.family: palette.MonoFont
    font.pixelSize: palette.FontSize22
    horizontalAlignment: TextInput.AlignHCenter
    placeholderText: "123 456"
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
}
