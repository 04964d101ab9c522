object SetupType: TForm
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
      Caption = 'Setup Type'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object SubtitleLabel: TLabel
      Left = 28
      Top = 30
      Width = 450
      Height = 13
      Caption = 'Choose the setup type that suits you best.'
    end
  end
  object TopBevel: TBevel
    Left = 0
    Top = 58
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object TypePanel: TPanel
    Left = 28
    Top = 76
    Width = 440
    Height = 200
    BevelOuter = bvNone
    object CompleteRadio: TRzRadioButton
      Left = 0
      Top = 0
      Width = 440
      Height = 17
      Caption = '&Complete: all features'
      Hint = 'COMPLETE'
    end
    object MinimumRadio: TRzRadioButton
      Left = 0
      Top = 50
      Width = 440
      Height = 17
      Caption = '&Minimal: the features needed to run'
      Hint = 'MINIMUM'
    end
    object CustomRadio: TRzRadioButton
      Left = 0
      Top = 100
      Width = 440
      Height = 17
      Caption = 'C&ustom: choose the features'
      Hint = 'PERSONALIZED'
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
