object License: TForm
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
  object TopPanel: TPanel
    Left = 0
    Top = 0
    Width = 497
    Height = 58
    Align = alTop
    BevelOuter = bvNone
    Color = clWhite
    ParentBackground = False
    object TitleLabel: TLabel
      Left = 16
      Top = 10
      Width = 460
      Height = 16
      Caption = 'License Agreement'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object SubtitleLabel: TLabel
      Left = 28
      Top = 30
      Width = 450
      Height = 13
      Caption = 'Please read the license agreement below.'
    end
  end
  object TopBevel: TBevel
    Left = 0
    Top = 58
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object IntroLabel: TLabel
    Left = 28
    Top = 68
    Width = 440
    Height = 13
    AutoSize = False
    Caption = 'Scroll to the end of the agreement to accept it.'
    WordWrap = True
  end
  object LicenseText: TMemo
    Left = 28
    Top = 86
    Width = 440
    Height = 160
    ReadOnly = True
    ScrollBars = ssVertical
    Tag = 2
    TabStop = False
  end
  object ChoicePanel: TPanel
    Left = 28
    Top = 254
    Width = 440
    Height = 50
    BevelOuter = bvNone
    object AcceptRadio: TRzRadioButton
      Left = 0
      Top = 4
      Width = 440
      Height = 17
      Caption = 'I &accept the terms of the license agreement'
      Hint = 'LICENSE'
    end
    object DeclineRadio: TRzRadioButton
      Left = 0
      Top = 26
      Width = 440
      Height = 17
      Caption = 'I &do not accept the terms of the license agreement'
      Checked = True
    end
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
