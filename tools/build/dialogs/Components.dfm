object Components: TForm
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
      Caption = 'Select Features'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object SubtitleLabel: TLabel
      Left = 28
      Top = 30
      Width = 450
      Height = 13
      Caption = 'Choose the features you want to install.'
    end
  end
  object TopBevel: TBevel
    Left = 0
    Top = 58
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object FeatureTree: TTreeView
    Left = 28
    Top = 72
    Width = 250
    Height = 170
    Hint = 'FEATURE'
    Tag = 1
  end
  object DescriptionBox: TGroupBox
    Left = 290
    Top = 66
    Width = 180
    Height = 176
    Caption = 'Description'
    object DescriptionText: TStaticText
      Left = 8
      Top = 20
      Width = 164
      Height = 100
      AutoSize = False
      Tag = 2
    end
    object SizeText: TStaticText
      Left = 8
      Top = 150
      Width = 164
      Height = 17
      AutoSize = False
      Tag = 3
    end
  end
  object RequiredLabel: TLabel
    Left = 28
    Top = 252
    Width = 120
    Height = 13
    AutoSize = False
    Caption = 'Space required:'
    WordWrap = True
  end
  object RequiredText: TStaticText
    Left = 150
    Top = 252
    Width = 200
    Height = 17
    AutoSize = False
    Tag = 4
  end
  object FreeLabel: TLabel
    Left = 28
    Top = 272
    Width = 120
    Height = 13
    AutoSize = False
    Caption = 'Space available:'
    WordWrap = True
  end
  object FreeText: TStaticText
    Left = 150
    Top = 272
    Width = 200
    Height = 17
    AutoSize = False
    Tag = 5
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
