import QtQuick
import QtQuick.Layouts
import Ostrel.App.Themes
import Ostrel.App.Views.Options
import Ostrel.Localization

// The Options section's content: the sound, camera, screens, appearance,
// language and updates cards, one under the other, growing up to 880 and
// then staying on the left. Every picker and check box writes straight to
// its page, which stores and applies the change at once; the view keeps
// nothing of its own.
//     OptionsSection { page: view.model; width: parent.width }
Item {
    id: section
    required property QtObject page
    readonly property var palette: VariantScope.palette
    readonly property QtObject audio: page ? page.Options : null
    readonly property QtObject camera: page ? page.CameraOptions : null
    readonly property QtObject screens: page ? page.ScreenOptions : null
    readonly property QtObject appearance: page ? page.Appearance : null
    readonly property QtObject language: page ? page.Language : null
    readonly property QtObject updates: page ? page.Updates : null

    objectName: "OptionsContent"
    implicitHeight: column.implicitHeight

    // A card of one option page: its title and description, then its body.
    component OptionCard: Border {
        id: optionCard
        property string title: ""
        property string description: ""
        default property alias body: cardStack.data
        classes: ["section"]
        Layout.fillWidth: true
        contentImplicitHeight: cardStack.implicitHeight
        ColumnLayout {
            id: cardStack
            width: parent.width
            spacing: 14
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2
                TextBlock {
                    objectName: optionCard.objectName + "Title"
                    Layout.fillWidth: true
                    classes: ["heading"]
                    elide: Text.ElideRight
                    text: optionCard.title
                }
                TextBlock {
                    objectName: optionCard.objectName + "Description"
                    Layout.fillWidth: true
                    classes: ["secondary", "small"]
                    wrapMode: Text.Wrap
                    text: optionCard.description
                }
            }
        }
    }
    // The warning under a device picker.
    component DeviceWarning: TextBlock {
        Layout.fillWidth: true
        classes: ["small"]
        color: section.palette.WarningBrush
        wrapMode: Text.Wrap
    }
    // A sound device's label, its picker and its warning.
    component DeviceBlock: ColumnLayout {
        id: block
        property string glyph: ""
        property string caption: ""
        property var choices: null
        property int selected: -1
        property bool hasWarning: false
        property string warning: ""
        signal picked(int index)
        Layout.fillWidth: true
        spacing: 6
        RowLayout {
            spacing: 8
            LineIcon { Layout.alignment: Qt.AlignVCenter; kind: block.glyph; size: 16 }
            TextBlock {
                Layout.alignment: Qt.AlignVCenter
                font.weight: Font.DemiBold
                text: block.caption
            }
        }
        ComboBox {
            objectName: block.objectName + "Picker"
            Layout.fillWidth: true
            textRole: "Label"
            Accessible.name: block.caption
            model: block.choices
            selectedIndex: block.selected
            onPicked: (index) => block.picked(index)
        }
        DeviceWarning {
            objectName: block.objectName + "Warning"
            visible: block.hasWarning
            text: block.warning
        }
    }
    // A check box whose text wraps in the card's width.
    component OptionCheck: CheckBox {
        Layout.fillWidth: true
    }

    ColumnLayout {
        id: column
        objectName: "OptionsColumn"
        width: Math.min(section.width, 880)
        spacing: 16

        OptionCard {
            objectName: "SoundCard"
            title: Tr.text("OptionsTexts.SoundTitle")
            description: Tr.text("OptionsTexts.SoundDescription")

            DeviceBlock {
                objectName: "Microphone"
                visible: section.audio ? section.audio.CanChooseDevices : false
                glyph: "micro"
                caption: Tr.text("OptionsTexts.Microphone")
                choices: section.audio ? section.audio.Inputs : null
                selected: section.audio ? section.audio.SelectedInputIndex : -1
                onPicked: (index) => section.audio.SelectedInputIndex = index
                hasWarning: section.audio ? section.audio.HasInputWarning : false
                warning: section.audio ? section.audio.InputWarning : ""
            }
            DeviceBlock {
                objectName: "Speakers"
                visible: section.audio ? section.audio.CanChooseDevices : false
                glyph: "son-2"
                caption: Tr.text("OptionsTexts.Speakers")
                choices: section.audio ? section.audio.Outputs : null
                selected: section.audio ? section.audio.SelectedOutputIndex : -1
                onPicked: (index) => section.audio.SelectedOutputIndex = index
                hasWarning: section.audio ? section.audio.HasOutputWarning : false
                warning: section.audio ? section.audio.OutputWarning : ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                TextBlock {
                    Layout.fillWidth: true
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    text: Tr.text("OptionsTexts.AtStartTitle")
                }
                OptionCheck {
                    objectName: "MicrophoneAtStart"
                    text: Tr.text("OptionsTexts.MicrophoneAtStart")
                    checked: section.audio ? section.audio.MicrophoneAtStart : false
                    onToggled: section.audio.MicrophoneAtStart = checked
                }
                OptionCheck {
                    objectName: "ClientSoundAtStart"
                    text: Tr.text("OptionsTexts.ClientSoundAtStart")
                    checked: section.audio ? section.audio.ClientSoundAtStart : false
                    onToggled: section.audio.ClientSoundAtStart = checked
                }
            }
        }

        OptionCard {
            objectName: "CameraCard"
            title: Tr.text("OptionsTexts.CameraTitle")
            description: Tr.text("OptionsTexts.CameraDescription")

            ColumnLayout {
                Layout.fillWidth: true
                visible: section.camera ? section.camera.CanChoose : false
                spacing: 6
                ComboBox {
                    objectName: "CameraPicker"
                    Layout.fillWidth: true
                    textRole: "Label"
                    Accessible.name: Tr.text("OptionsTexts.CameraTitle")
                    model: section.camera ? section.camera.Choices : null
                    selectedIndex: section.camera ? section.camera.SelectedIndex : -1
                    onPicked: (index) => section.camera.SelectedIndex = index
                }
                DeviceWarning {
                    objectName: "CameraWarning"
                    visible: section.camera ? section.camera.HasWarning : false
                    text: section.camera ? section.camera.Warning : ""
                }
            }
        }

        OptionCard {
            objectName: "ScreensCard"
            title: Tr.text("OptionsTexts.ScreensTitle")
            description: Tr.text("OptionsTexts.ScreensDescription")

            OptionCheck {
                objectName: "WindowPerSupport"
                text: Tr.text("OptionsTexts.WindowPerSupport")
                checked: section.screens ? section.screens.WindowPerSupport : false
                onToggled: section.screens.WindowPerSupport = checked
            }
        }

        OptionCard {
            objectName: "AppearanceCard"
            title: Tr.text("OptionsTexts.AppearanceTitle")
            description: Tr.text("OptionsTexts.AppearanceDescription")

            GridLayout {
                id: looks
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 12
                rowSpacing: 6
                // two equal columns
                readonly property real half: (width - columnSpacing) / 2

                TextBlock {
                    Layout.preferredWidth: looks.half
                    Layout.fillWidth: true
                    classes: ["label"]
                    elide: Text.ElideRight
                    text: Tr.text("OptionsTexts.ThemeLabel")
                }
                TextBlock {
                    Layout.preferredWidth: looks.half
                    Layout.fillWidth: true
                    classes: ["label"]
                    elide: Text.ElideRight
                    text: Tr.text("OptionsTexts.BrightnessLabel")
                }
                ComboBox {
                    objectName: "ThemePicker"
                    Layout.preferredWidth: looks.half
                    Layout.fillWidth: true
                    textRole: "Label"
                    Accessible.name: Tr.text("OptionsTexts.ThemeLabel")
                    itemTemplate: ThemeChoiceTemplate { }
                    model: section.appearance ? section.appearance.Themes : null
                    selectedIndex: section.appearance ? section.appearance.SelectedThemeIndex : -1
                    onPicked: (index) => section.appearance.SelectedThemeIndex = index
                }
                ComboBox {
                    objectName: "BrightnessPicker"
                    Layout.preferredWidth: looks.half
                    Layout.fillWidth: true
                    textRole: "Label"
                    Accessible.name: Tr.text("OptionsTexts.BrightnessLabel")
                    itemTemplate: BrightnessChoiceTemplate { }
                    model: section.appearance ? section.appearance.Brightnesses : null
                    selectedIndex: section.appearance ? section.appearance.SelectedBrightnessIndex : -1
                    onPicked: (index) => section.appearance.SelectedBrightnessIndex = index
                }
            }
        }

        OptionCard {
            objectName: "LanguageCard"
            title: Tr.text("OptionsTexts.LanguageTitle")
            description: Tr.text("OptionsTexts.LanguageDescription")

            ComboBox {
                objectName: "LanguagePicker"
                Layout.fillWidth: true
                textRole: "Label"
                Accessible.name: Tr.text("OptionsTexts.LanguageTitle")
                itemTemplate: LanguageChoiceTemplate { }
                model: section.language ? section.language.Choices : null
                selectedIndex: section.language ? section.language.SelectedIndex : -1
                onPicked: (index) => section.language.SelectedIndex = index
            }
            RowLayout {
                objectName: "RestartRow"
                Layout.fillWidth: true
                visible: section.language ? section.language.RestartNeeded : false
                spacing: 12
                TextBlock {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    classes: ["secondary"]
                    wrapMode: Text.Wrap
                    text: Tr.text("OptionsTexts.RestartToApply")
                }
                Button {
                    objectName: "RestartButton"
                    classes: ["accent"]
                    text: Tr.text("OptionsTexts.RestartNow")
                    enabled: section.language ? section.language.RestartCommand.Enabled : false
                    onClicked: section.language.RestartCommand.Execute()
                }
            }
        }

        OptionCard {
            objectName: "UpdatesCard"
            title: Tr.text("OptionsTexts.UpdatesTitle")
            // the installed version, read from the page
            description: section.updates ? section.updates.Description : ""

            Button {
                objectName: "CheckUpdates"
                Layout.alignment: Qt.AlignLeft
                text: Tr.text("OptionsTexts.CheckForUpdates")
                enabled: section.updates ? section.updates.CheckCommand.Enabled : false
                onClicked: section.updates.CheckCommand.Execute()
            }
            TextBlock {
                objectName: "UpdateStatus"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                visible: section.updates ? section.updates.HasStatus : false
                text: section.updates ? section.updates.Status : ""
            }
            RowLayout {
                objectName: "InstallRow"
                Layout.fillWidth: true
                visible: section.updates ? section.updates.HasUpdate : false
                spacing: 12
                // the note's column keeps its room without the note, so the
                // button stays on the right
                Item {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    implicitHeight: blockedNote.visible ? blockedNote.implicitHeight : 0
                    TextBlock {
                        id: blockedNote
                        objectName: "InstallBlockedNote"
                        width: parent.width
                        classes: ["secondary"]
                        wrapMode: Text.Wrap
                        visible: section.updates ? section.updates.InstallBlocked : false
                        text: Tr.text("OptionsTexts.UpdateEndSessionsFirst")
                    }
                }
                Button {
                    objectName: "InstallButton"
                    classes: ["accent"]
                    text: section.updates ? section.updates.InstallLabel : ""
                    enabled: section.updates ? section.updates.InstallCommand.Enabled : false
                    onClicked: section.updates.InstallCommand.Execute()
                }
            }
        }
    }
}
