object Welcome: TForm
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = '$TITLE$ Setup'
  ClientHeight = 360
  ClientWidth = 497
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Position = poScreenCenter
  object SidePanel: TPanel
    Left = 0
    Top = 0
    Width = 164
    Height = 313
    BevelOuter = bvNone
    Color = clNavy
    ParentBackground = False
  end
  object TitleLabel: TLabel
    Left = 180
    Top = 16
    Width = 300
    Height = 40
    AutoSize = False
    Caption = 'Welcome to the $TITLE$ Setup Wizard'
    WordWrap = True
  end
  object WelcomeLabel: TLabel
    Left = 180
    Top = 72
    Width = 300
    Height = 160
    AutoSize = False
    Caption = 'This wizard installs $TITLE$ on your computer.$NEWLINE$$NEWLINE$It is recommended that you close all other programs before you continue.$NEWLINE$$NEWLINE$Click Next to continue, or Cancel to leave the setup.'
    WordWrap = True
  end
  object BottomBevel: TBevel
    Left = 0
    Top = 313
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object BackButton: TButton
    Left = 246
    Top = 326
    Width = 75
    Height = 23
    Caption = '< &Back'
    Tag = 2
    Enabled = False
  end
  object NextButton: TButton
    Left = 321
    Top = 326
    Width = 75
    Height = 23
    Caption = '&Next >'
    Default = True
    Tag = 1
  end
  object CancelButton: TButton
    Left = 408
    Top = 326
    Width = 75
    Height = 23
    Caption = 'Cancel'
    Tag = 3
  end
end
